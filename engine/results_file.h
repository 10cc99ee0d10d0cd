#pragma once

#include "engine/run_state.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

// One place where the results file could not be saved, with the system's reason.
struct results_failure {
    QString path;    // the file that could not be written there (absolute)
    QString reason;
};

struct results_outcome {
    bool saved = false;               // the complete file exists under `path`
    QString path;                     // where it went (absolute); empty when not saved
    bool fallback = false;            // saved, but not under the working directory
    QList<results_failure> failures;  // every place tried in vain, the working directory first

    // Text for a modal message to the researcher when the file went to a fallback folder or
    // nowhere; empty when it was saved where it belongs or there was nothing to save.
    QString message() const;
};

// "STROOP", "SIMON" or "FLANKER" for the task codes "dt", "sm", "fl"; empty for any other.
QString results_test_name(const QString& test_type);

// Why an ID cannot be taken, as a message for the login page; empty when it can. Control
// characters are refused: a NUL cannot stand in a CSV file that pandas or R read whole.
QString results_id_problem(const QString& subid);

// The file's name as it is created: "PRACTICE-" (practice only), test name, "-", ID, "-",
// hour minute second without leading zeros, "-<copy>" from the second copy on, ".csv".
// In the name only, characters no file system takes, control and format characters and line or
// paragraph separators become "_", and the ID is shortened
// (by whole characters) so that the name stays within 255 UTF-8 bytes.
// Empty for an unknown task code.
QString results_file_name(const run_state& state, const QTime& time, int copy = 1);

// The whole file: header and one row per answered trial, UTF-8 without BOM, CRLF line ends,
// numbers in C notation whatever the locale; fields quoted only where they need it. An ID that
// starts with "=", "+", "-", "@", tab or carriage return gets a leading "'" in SUBID so that no
// spreadsheet evaluates it; a NUL is written as U+FFFD.
QByteArray results_text(const run_state& state, const QDate& date);

// Lets a test put its own device between the writer and the temporary file (for instance one
// that fails part way). Returning nullptr writes to the file itself.
using results_device_hook = std::function<std::unique_ptr<QIODevice>(QFile& temporary_file)>;

// Saves the block's file into "data-<test name>" under the working directory, or, when that
// fails, under the first of the fallback folders that works; a fallback folder is made with all
// missing folders above it, the working directory never. Only absolute folders are used: an empty
// or relative working directory is a failure. Never replaces a file (a taken name gets "-2",
// "-3", ...); never leaves a partial file or a temporary file behind, nor, where it fails, a
// folder it made.
// An unknown task code saves nothing and reports no failure.
results_outcome write_results(const run_state& state, const QDateTime& now,
                              const QString& working_dir, const QStringList& fallback_dirs,
                              const results_device_hook& device_hook = {});

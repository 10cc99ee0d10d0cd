#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <memory>

// The system's own text for a path whose folder is missing.
inline QString missing_folder_text()
{
#if defined(Q_OS_WIN)
    return qt_error_string(3);  // ERROR_PATH_NOT_FOUND
#else
    return qt_error_string(ENOENT);
#endif
}

// The system's own text for a full disk.
inline QString disk_full_text()
{
#if defined(Q_OS_WIN)
    return qt_error_string(112);  // ERROR_DISK_FULL
#else
    return qt_error_string(ENOSPC);
#endif
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of a whole file as a strict RFC 4180 reader sees them. Records end with CRLF; a field is quoted when it starts with a quote, and then runs to the
// next lone quote. Anything else (a bare quote inside a plain field, text after a closing
// quote, an unfinished record) makes the whole file unreadable.
inline QList<QStringList> csv_rows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QString field;
        if (text[i] == u'"') {
            for (++i;; ++i) {
                if (i >= n)
                    return {};
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return {};
                field += text[i++];
            }
        }
        row << field;
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            i += 2;
            rows << row;
            row.clear();
            continue;
        }
        return {};  // a bare line break, text after a closing quote, or no CRLF at the end
    }
    return row.isEmpty() ? rows : QList<QStringList>{};
}

// Every file and folder below `root`, hidden ones included, relative to it.
inline QStringList entries_below(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// An empty working directory for one test, since results files land there; the previous one
// comes back afterwards.
class scratch_working_dir {
public:
    scratch_working_dir() : previous_(QDir::currentPath()) { ok_ = dir_.isValid() && QDir::setCurrent(dir_.path()); }
    ~scratch_working_dir() { QDir::setCurrent(previous_); }
    scratch_working_dir(const scratch_working_dir&) = delete;
    scratch_working_dir& operator=(const scratch_working_dir&) = delete;

    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }

private:
    QString previous_;
    QTemporaryDir dir_;
    bool ok_ = false;
};

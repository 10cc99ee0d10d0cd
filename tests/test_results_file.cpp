/*
 * Tests the writer of the results files and the steps beneath it: write_results, results_text,
 * results_file_name and, on Windows, file_steps::win32_path. make_block builds the run_state a
 * finished block leaves behind. Each test writes it under a temporary folder and reads it back
 * through read_csv, which uses Python's csv module when python3 was found in initTestCase and
 * csv_rows otherwise. Faults come from files placed where folders must go, from fail_device
 * plugged in through a results_device_hook, from permissions and from small volumes. german_locale
 * changes process-wide locales, so a test must hold it only for as long as it runs.
 */
#include "engine/results_file.h"
#include "engine/file_steps.h"
#include "test_files.h"
#include "scratch_mount.h"
#include "small_volume.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <string>

#if defined(Q_OS_LINUX)
#  include <unistd.h>
#endif

namespace {

// The 25 columns every file must start with; rows[0] is compared to it, and its size is the field
// count every data row must have.
const QStringList header = QStringLiteral(
    "DATE,TEST,SUBID,TRIAL,CONDITION,STIMWORD,STIMWORDCOLOR,LEFTWORD,LEFTWORDCOLOR,RIGHTWORD,"
    "RIGHTWORDCOLOR,RESPONSE,RESP_ACC,RESP_RT,SCORE_AT_TRIAL,FINAL_SCORE,FullyCongruentRTmean,"
    "FullyCongruentScore,FullyIncongruentRTmean,FullyIncongruentScore,"
    "StimCongruentRespIncongruentRTmean,StimCongruentRespIncongruentScore,"
    "StimIncongruentRespCongruentRTmean,StimIncongruentRespCongruentScore,CB").split(u',');

// One fixed moment for every write. Its date is the DATE column, and its time 9:05:03 becomes
// "953" in file names, because the file_name rows show hour, minute and second written without
// leading zeros (so 14:30:00 gives 14300).
const QDateTime at_953(QDate(2024, 3, 5), QTime(9, 5, 3));

// The run state as a block leaves it: a 401-entry log whose first entries are the answered
// trials and whose next entry is the trial still on screen.
run_state make_block(const QString& test_type, bool prac, const QString& subid,
                     const QStringList& conditions, const QList<int>& accs,
                     const QList<double>& rts, const QString& stim = QStringLiteral("ROT"))
{
    // Only the columns the writer reads are filled; score and trial start at whatever run_state
    // gives them and are counted up below.
    run_state s;
    s.subid = subid;
    s.test_type = test_type;
    s.is_prac = prac;
    // Every log column gets the same length, so any index below log_size is valid in all of them,
    // as the writer needs for the entry after the last answered trial.
    const auto log = static_cast<std::size_t>(run_state::log_size);
    for (auto* column : {&s.data_displayedword, &s.data_displayedwordcolor, &s.data_firstword,
                         &s.data_firstwordcolor, &s.data_secondword, &s.data_secondwordcolor,
                         &s.data_response, &s.data_condition})
        column->resize(log);
    s.data_trial_acc.resize(log);
    s.data_trial_rt.resize(log);
    s.data_trialScore.resize(log);

    // Runs one step past the answered trials. The extra step fills only the shown words and the
    // condition and then breaks, so s.trial ends equal to the number of answers, and the trial on
    // screen must not reach the file; file_contents checks this through the row count.
    for (qsizetype i = 0; i <= conditions.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        s.data_displayedword[k] = stim + QString::number(i);
        s.data_displayedwordcolor[k] = QStringLiteral("sc%1").arg(i);
        s.data_firstword[k] = QStringLiteral("lw%1").arg(i);
        s.data_firstwordcolor[k] = QStringLiteral("lc%1").arg(i);
        s.data_secondword[k] = QStringLiteral("rw%1").arg(i);
        s.data_secondwordcolor[k] = QStringLiteral("rc%1").arg(i);
        // The on-screen entry gets a real condition, so a writer that wrongly counted it would
        // change a mean and be caught.
        s.data_condition[k] = i < conditions.size() ? conditions[i] : QStringLiteral("FullyCongruent");
        if (i == conditions.size())
            break;  // on screen, not answered
        // A running score: +1 for a right answer, -1 for a wrong one. For accs {1,1,1,0} the
        // SCORE_AT_TRIAL values are 1, 2, 3, 2, and the last one is the FINAL_SCORE expected in
        // the "one condition missing" row.
        s.score += accs[i] == 1 ? 1 : -1;
        // Even entries answer R1, odd ones R2, so RESPONSE differs between neighbouring rows.
        s.data_response[k] = i % 2 ? QStringLiteral("R2") : QStringLiteral("R1");
        s.data_trial_acc[k] = accs[i];
        s.data_trial_rt[k] = rts[i];
        s.data_trialScore[k] = s.score;
        ++s.trial;
    }
    return s;
}

// One right, FullyCongruent answer at 523.456 ms in a scored colour-word block; written at at_953
// under the ID P07 its name is STROOP-P07-953.csv.
run_state simple_block(const QString& subid = QStringLiteral("P07"))
{
    return make_block(QStringLiteral("dt"), false, subid, {QStringLiteral("FullyCongruent")}, {1}, {523.456});
}

// A device that passes `limit` bytes on to the file and then fails like a full disk.
class fail_device : public QIODevice {
public:
    // Unbuffered, so each write the writer makes reaches writeData at once and the limit falls at
    // an exact byte.
    fail_device(QIODevice& target, qint64 limit) : target_(target), limit_(limit)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Hands on at most the bytes still under the limit and fails only once none are left. With
    // limit 10 and a 30-byte write, 10 bytes reach the file and 10 is returned; the next write
    // finds no room and gets -1 with the full-disk text. With limit 0 the very first write fails.
    // A negative result from the target is counted as nothing written.
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 room = limit_ - written_;
        if (room <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 n = target_.write(data, std::min(len, room));
        written_ += std::max<qint64>(n, 0);
        return n;
    }

private:
    QIODevice& target_;
    qint64 limit_;
    qint64 written_ = 0;
};

// Only temporary files whose path lies inside `dir` get the failing device; for any other file the
// hook returns no device. This is how the fallback tests make the working folder fail while a
// later folder succeeds. The '/' after dir keeps a sibling folder whose name begins with the same
// text from matching.
results_device_hook fail_under(const QString& dir, qint64 limit)
{
    return [dir, limit](QFile& temp) -> std::unique_ptr<QIODevice> {
        if (!temp.fileName().startsWith(dir + u'/'))
            return nullptr;
        return std::make_unique<fail_device>(temp, limit);
    };
}

// German uses a decimal comma, so the rows that hold this object show that numbers in the file
// keep their point whatever the Qt default locale and the C locale are. Both locales are put back
// in the destructor.
class german_locale {
public:
    german_locale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Installed locale names differ between systems, so several spellings are tried; if none
        // is installed only Qt's default changes, and c_locale_set reports that.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                c_locale_set_ = true;
                break;
            }
        }
    }
    ~german_locale()
    {
        QLocale::setDefault(qt_before_);
        std::setlocale(LC_ALL, c_before_.c_str());
    }
    bool c_locale_set() const { return c_locale_set_; }

private:
    // Default-constructed, so it holds the Qt default locale as it was before the constructor body
    // changed it.
    QLocale qt_before_;
    // Members are initialised before the constructor body runs, so this is the C locale from
    // before the change. It is copied into a string because a later setlocale call may overwrite
    // the text the returned pointer points to.
    std::string c_before_ = std::setlocale(LC_ALL, nullptr);
    bool c_locale_set_ = false;
};

} // namespace

class test_results_file : public QObject {
    Q_OBJECT

    QString python_;

    // The file as a CSV reader sees it: Python's csv module where python3 is installed; else (the
    // Windows build, tested under Wine, has no Windows Python at hand) the strict RFC 4180 reader
    // csv_rows. An empty list (and a failure) when it cannot be read.
    QList<QStringList> read_csv(const QString& path)
    {
        // No python3 found: the in-process reader, which also rejects malformed quoting.
        if (python_.isEmpty())
            return csv_rows(QString::fromUtf8(read_all(path)));
        // newline='' lets the csv module see a CR LF inside a quoted field as data. strict=True
        // makes bad quoting raise, which gives a nonzero exit and so an empty result.
        const QString script = QStringLiteral(
            "import csv, json, sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "    sys.stdout.write(json.dumps(list(csv.reader(f, strict=True))))\n");
        QProcess p;
        p.start(python_, {QStringLiteral("-c"), script, path});
        // A crash, a timeout after 60 seconds or a strict-mode error all yield an empty list,
        // which fails the caller's row-count check.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning().noquote() << "python csv reader failed:" << p.readAllStandardError();
            return {};
        }
        QList<QStringList> rows;
        // Each JSON array becomes one row of strings, in the file's order.
        for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            QStringList fields;
            for (const QJsonValue& field : row.toArray())
                fields << field.toString();
            rows << fields;
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        // Empty when python3 is not on the PATH, which makes read_csv use csv_rows.
        python_ = QStandardPaths::findExecutable(QStringLiteral("python3"));
    }

    void file_contents_data()
    {
        QTest::addColumn<QString>("test_type");
        QTest::addColumn<QString>("subid");
        QTest::addColumn<QString>("stim");
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QList<int>>("accs");
        QTest::addColumn<QList<double>>("rts");
        // Worked from make_block's data: in "one condition missing" the FullyCongruent times 500
        // and 700 give a mean of 600 and a score of 2. The single wrong
        // StimCongruentRespIncongruent answer still gives its time, 1000.5, as the mean, so wrong
        // answers count in the means. The condition without trials gets NaN and 0.
        QTest::addColumn<QStringList>("block_fields");  // FINAL_SCORE .. CB, as read back
        QTest::addColumn<bool>("german");

        const QString fc = QStringLiteral("FullyCongruent");
        const QString fi = QStringLiteral("FullyIncongruent");
        const QString scri = QStringLiteral("StimCongruentRespIncongruent");
        const QString sirc = QStringLiteral("StimIncongruentRespCongruent");

        QTest::newRow("no trials") << "dt" << "P07" << "ROT" << QStringList{} << QList<int>{}
                                   << QList<double>{}
                                   << QStringList{"0", "NaN", "0", "NaN", "0", "NaN", "0", "NaN", "0", "0"}
                                   << false;
        QTest::newRow("one condition missing")
            << "dt" << "P07" << "BLAU" << QStringList{fc, fi, fc, scri} << QList<int>{1, 1, 1, 0}
            << QList<double>{500, 523.456, 700, 1000.5}
            << QStringList{"2", "600", "2", "523.456", "1", "1000.5", "-1", "NaN", "0", "0"} << false;
        // All five answers are wrong, so each condition score is minus its trial count. The two
        // StimIncongruentRespCongruent times 350.25 and 349.75 average to exactly 350, which is
        // written without decimals.
        QTest::newRow("wrong answers")
            << "fl" << "P07" << "<<<<<" << QStringList{fc, fi, scri, sirc, sirc}
            << QList<int>{0, 0, 0, 0, 0} << QList<double>{400, 1234.5678, 300, 350.25, 349.75}
            << QStringList{"-5", "400", "-1", "1234.5678", "-1", "300", "-1", "350", "-2", "0"}
            << false;
        {
            QStringList conditions;
            QList<int> accs;
            QList<double> rts;
            const QStringList cycle{fc, fi, scri, sirc};
            // Conditions cycle through the four, and every trial whose index is divisible by 3 is
            // wrong, which makes 6 wrong and 11 right, so FINAL_SCORE is 5. FullyCongruent takes
            // indices 0, 4, 8, 12 and 16: the times 100 to 116 average 108, and indices 0 and 12
            // are wrong, so its score is 3 - 2 = 1.
            for (int i = 0; i < 17; ++i) {
                conditions << cycle[i % 4];
                accs << (i % 3 == 0 ? 0 : 1);
                rts << 100 + i;
            }
            QTest::newRow("17 trials")
                << "sm" << "P07" << QString::fromUtf8("ᐊ") << conditions << accs << rts
                << QStringList{"5", "108", "1", "107", "2", "108", "2", "109", "0", "0"} << false;
            QTest::newRow("17 trials, German locale")
                << "sm" << "P07" << QString::fromUtf8("ᐅ") << conditions << accs << rts
                << QStringList{"5", "108", "1", "107", "2", "108", "2", "109", "0", "0"} << true;
        }
        // The means must come out as the shortest decimals that read back as the same double:
        // 400/3 gives 133.33333333333334, and (0.1 + 0.2)/2 gives 0.15000000000000002. All of this
        // is written under a locale with a decimal comma.
        QTest::newRow("means that need every digit, German locale")
            << "dt" << "P07" << "ROT" << QStringList{fc, fc, fc, fi, fi, sirc} << QList<int>{1, 1, 1, 0, 1, 1}
            << QList<double>{100, 100, 200, 0.1, 0.2, 1234567.891}
            << QStringList{"4", "133.33333333333334", "3", "0.15000000000000002", "0", "NaN", "0",
                           "1234567.891", "1", "0"}
            << true;
        // A condition outside the four still counts in FINAL_SCORE (one right, one wrong, so 0)
        // but in no mean, so FullyCongruent's mean is 250, not the average with 999.
        QTest::newRow("condition outside the four counts nowhere")
            << "dt" << "P07" << "ROT" << QStringList{"Practice", fc} << QList<int>{1, 0}
            << QList<double>{999, 250}
            << QStringList{"0", "250", "-1", "NaN", "0", "NaN", "0", "NaN", "0", "0"} << false;
        // The ID and the stimulus both need quoting. The times 100000 and 0.0001 would tempt a
        // shortest-form formatter into exponent notation, which file_contents rejects.
        QTest::newRow("ID with comma, quotes and line break")
            << "dt" << "P,07 \"x\"\r\ny" << "a,b" << QStringList{fc, fi} << QList<int>{1, 1}
            << QList<double>{100000, 0.0001}
            << QStringList{"2", "100000", "1", "0.0001", "1", "NaN", "0", "NaN", "0", "0"} << false;
    }

    // Written, then read back with a real CSV reader and compared field by field.
    void file_contents()
    {
        QFETCH(QString, test_type);
        QFETCH(QString, subid);
        QFETCH(QString, stim);
        QFETCH(QStringList, conditions);
        QFETCH(QList<int>, accs);
        QFETCH(QList<double>, rts);
        QFETCH(QStringList, block_fields);
        QFETCH(bool, german);

        // Owned only by this row, so the locales go back when the function returns, even after a
        // failed check.
        std::unique_ptr<german_locale> locale;
        if (german) {
            locale = std::make_unique<german_locale>();
            if (!locale->c_locale_set())
                qInfo("de_DE C locale not installed; only Qt's default locale is German");
        }

        QTemporaryDir wd;
        const run_state s = make_block(test_type, false, subid, conditions, accs, rts, stim);
        // No fallback folders, so any failure in the temporary folder would show up as !saved.
        const results_outcome o = write_results(s, at_953, wd.path(), {});
        QVERIFY2(o.saved, qPrintable(o.message()));
        QVERIFY(!o.fallback);
        QVERIFY(o.message().isEmpty());

        const QByteArray bytes = read_all(o.path);
        // No UTF-8 byte order mark at the start of the file.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // When the ID holds no line feed, every line feed must be part of a CR LF.
        if (!subid.contains(u'\n'))
            QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));

        const QList<QStringList> rows = read_csv(o.path);
        // One row per answered trial plus the header; the on-screen entry make_block added is not
        // written.
        QCOMPARE(rows.size(), conditions.size() + 1);
        QCOMPARE(rows[0], header);
        for (qsizetype i = 0; i < conditions.size(); ++i) {
            const QStringList& r = rows[i + 1];
            const auto k = static_cast<std::size_t>(i);
            QCOMPARE(r.size(), header.size());
            QCOMPARE(r[0], QStringLiteral("2024-03-05"));
            QCOMPARE(r[1], results_test_name(test_type));
            QCOMPARE(r[2], subid);
            // TRIAL is counted from 1, while the log is indexed from 0.
            QCOMPARE(r[3], QString::number(i + 1));
            QCOMPARE(r[4], conditions[i]);
            const QStringList shown{s.data_displayedword[k], s.data_displayedwordcolor[k],
                                    s.data_firstword[k], s.data_firstwordcolor[k],
                                    s.data_secondword[k], s.data_secondwordcolor[k],
                                    s.data_response[k]};
            // STIMWORD through RESPONSE are the seven shown-word and response columns, copied from
            // the log entry.
            QCOMPARE(r.mid(5, 7), shown);
            QCOMPARE(r[12], QString::number(accs[i]));
            bool ok = false;
            const double rt = r[13].toDouble(&ok);
            // The time read back must equal the given double exactly, not merely be close to it.
            QVERIFY2(ok && rt == rts[i], qPrintable(r[13]));
            QVERIFY(!r[13].contains(u'e'));
            QCOMPARE(r[14], QString::number(s.data_trialScore[k]));
            // The ten block columns repeat unchanged on every row.
            QCOMPARE(r.mid(15), block_fields);
        }
    }

    // An ordinary block is the plain comma-separated format, byte for byte.
    void plain_file_bytes()
    {
        QTemporaryDir wd;
        const run_state s = make_block(QStringLiteral("dt"), true, QStringLiteral("P07"),
                                       {QStringLiteral("FullyCongruent"), QStringLiteral("FullyIncongruent")},
                                       {1, 0}, {523.456, 90000});
        const results_outcome o = write_results(s, at_953, wd.path(), {});
        QVERIFY(o.saved);
        // The practice prefix goes before the task name in the file name, while the folder is
        // data-STROOP either way.
        QCOMPARE(o.path, wd.path() + "/data-STROOP/PRACTICE-STROOP-P07-953.csv");
        QCOMPARE(read_all(o.path),
                 header.join(u',').toUtf8() + "\r\n"
                 "2024-03-05,STROOP,P07,1,FullyCongruent,ROT0,sc0,lw0,lc0,rw0,rc0,R1,1,523.456,1,0,523.456,1,90000,-1,NaN,0,NaN,0,0\r\n"
                 "2024-03-05,STROOP,P07,2,FullyIncongruent,ROT1,sc1,lw1,lc1,rw1,rc1,R2,0,90000,0,0,523.456,1,90000,-1,NaN,0,NaN,0,0\r\n");
        // results_text needs only the date and gives the exact bytes that write_results saved.
        QCOMPARE(results_text(s, at_953.date()), read_all(o.path));
    }

    void file_name_data()
    {
        QTest::addColumn<QString>("test_type");
        QTest::addColumn<bool>("prac");
        QTest::addColumn<QString>("subid");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("expected");

        // Worked times: 0:00:00 gives 000, and 1:15:05 and 11:05:05 both give 1155, since nothing
        // separates the parts. A copy number above 1 adds "-2" and so on before .csv; an unknown
        // task code gives an empty name.
        QTest::newRow("practice colour-word") << "dt" << true << "P07" << QTime(9, 5, 3) << 1 << "PRACTICE-STROOP-P07-953.csv";
        QTest::newRow("scored colour-word") << "dt" << false << "P07" << QTime(14, 30, 0) << 1 << "STROOP-P07-14300.csv";
        QTest::newRow("Simon") << "sm" << false << "P07" << QTime(23, 59, 59) << 1 << "SIMON-P07-235959.csv";
        QTest::newRow("practice flanker") << "fl" << true << "P07" << QTime(0, 0, 0) << 1 << "PRACTICE-FLANKER-P07-000.csv";
        QTest::newRow("1:15:05") << "dt" << false << "P07" << QTime(1, 15, 5) << 1 << "STROOP-P07-1155.csv";
        QTest::newRow("11:05:05") << "dt" << false << "P07" << QTime(11, 5, 5) << 1 << "STROOP-P07-1155.csv";
        QTest::newRow("second copy") << "dt" << true << "P07" << QTime(9, 5, 3) << 2 << "PRACTICE-STROOP-P07-953-2.csv";
        QTest::newRow("unknown task code") << "xx" << false << "P07" << QTime(9, 5, 3) << 1 << "";
        QTest::newRow("ID as typed") << "dt" << false << QString::fromUtf8("Jürgen ᐊ 😀.,;") << QTime(9, 5, 3) << 1
                                     << QString::fromUtf8("STROOP-Jürgen ᐊ 😀.,;-953.csv");
        // Each character that is forbidden in file names becomes one '_'; the rest of the ID stays
        // as typed, including spaces, emoji and a leading '='.
        QTest::newRow("characters no file system takes")
            << "dt" << false << "a/b\\c:d*e?f\"g<h>i|j" << QTime(9, 5, 3) << 1 << "STROOP-a_b_c_d_e_f_g_h_i_j-953.csv";
        // Seven control characters, NUL included, give seven underscores.
        QTest::newRow("control characters")
            << "dt" << false << QString::fromUtf8("\x01\t\n\r\x1f\x7f") + QChar(0) << QTime(9, 5, 3) << 1
            << "STROOP-_______-953.csv";
        // A lone surrogate is not a whole character and becomes '_'.
        QTest::newRow("lone surrogate") << "dt" << false << QString(QChar(0xD800)) + "x" << QTime(9, 5, 3) << 1
                                        << "STROOP-_x-953.csv";
        QTest::newRow("two dots") << "dt" << false << ".." << QTime(9, 5, 3) << 1 << "STROOP-..-953.csv";
        QTest::newRow("empty ID") << "dt" << false << "" << QTime(9, 5, 3) << 1 << "STROOP--953.csv";
        QTest::newRow("path upwards") << "dt" << false << "../../x" << QTime(9, 5, 3) << 1 << "STROOP-.._.._x-953.csv";
        QTest::newRow("formula-like ID") << "dt" << false << "=1+1" << QTime(9, 5, 3) << 1 << "STROOP-=1+1-953.csv";
        QTest::newRow("next line (C1 control)") << "dt" << false << "a" + QString(QChar(0x85)) + "b" << QTime(9, 5, 3) << 1
                                                << "STROOP-a_b-953.csv";
        QTest::newRow("line and paragraph separators")
            << "dt" << false << QString::fromUtf8("a\u2028b\u2029c") << QTime(9, 5, 3) << 1 << "STROOP-a_b_c-953.csv";
        QTest::newRow("right-to-left override")
            << "dt" << false << QString::fromUtf8("ab\u202Ecsv.exe") << QTime(9, 5, 3) << 1 << "STROOP-ab_csv.exe-953.csv";
        // Six invisible format characters give six underscores.
        QTest::newRow("invisible format characters")
            << "dt" << false << QString::fromUtf8("x\u200B\u200D\uFEFF\u00AD\u2066\u061Cy") << QTime(9, 5, 3) << 1
            << "STROOP-x______y-953.csv";
        // A format character outside the BMP is one character held in two UTF-16 units, and it
        // becomes one '_', not two.
        QTest::newRow("format character beyond the BMP")
            << "dt" << false << QString::fromUtf8("x\U000E0001y") << QTime(9, 5, 3) << 1 << "STROOP-x_y-953.csv";
    }

    void file_name()
    {
        QFETCH(QString, test_type);
        QFETCH(bool, prac);
        QFETCH(QString, subid);
        QFETCH(QTime, time);
        QFETCH(int, copy);
        QFETCH(QString, expected);
        run_state s;
        s.test_type = test_type;
        s.is_prac = prac;
        s.subid = subid;
        QCOMPARE(results_file_name(s, time, copy), expected);
    }

    void long_ids_data()
    {
        QTest::addColumn<QString>("subid");
        QTest::addColumn<int>("copy");
        QTest::addColumn<bool>("prac");
        // 300 characters never fit. Worked for ASCII in practice: "PRACTICE-FLANKER-" is 17 bytes
        // and "-235959.csv" 11, which leaves 227 'a' in the ID.
        QTest::newRow("ASCII") << QString(300, u'a') << 1 << true;
        QTest::newRow("two-byte characters") << QString(300, QChar(0xE4)) << 1 << true;
        QTest::newRow("three-byte characters") << QString(300, QChar(0x140A)) << 1 << false;
        QTest::newRow("surrogate pairs") << QString::fromUtf8("😀").repeated(100) << 1 << true;
        QTest::newRow("surrogate pairs, odd offset") << "a" + QString::fromUtf8("😀").repeated(100) << 1 << false;
        // With copy 9999 the tail grows by "-9999", so the ID gets five bytes fewer.
        QTest::newRow("mixed, with a copy number") << QString::fromUtf8("aä😀ᐊ").repeated(40) << 9999 << true;
        // '/' turns into '_' and so costs one byte in the name.
        QTest::newRow("forbidden characters count as one byte") << QString(300, u'/') << 12 << true;
    }

    // The name stays within 255 UTF-8 bytes and loses only whole characters, from the end of the ID.
    void long_ids()
    {
        QFETCH(QString, subid);
        QFETCH(int, copy);
        QFETCH(bool, prac);
        run_state s;
        s.test_type = QStringLiteral("fl");
        s.is_prac = prac;
        s.subid = subid;
        const QTime time(23, 59, 59);
        const QString name = results_file_name(s, time, copy);
        const QByteArray utf8 = name.toUtf8();
        QVERIFY2(utf8.size() <= 255, qPrintable(QString::number(utf8.size())));
        // Decoding the bytes again gives back the same string only if no multi-byte character was
        // split.
        QCOMPARE(QString::fromUtf8(utf8), name);  // no half character

        const QString head = prac ? QStringLiteral("PRACTICE-FLANKER-") : QStringLiteral("FLANKER-");
        const QString tail = QStringLiteral("-235959") + (copy > 1 ? "-" + QString::number(copy) : QString()) + ".csv";
        QVERIFY(name.startsWith(head));
        QVERIFY(name.endsWith(tail));
        // The ID part as it ended up in the name, measured in UTF-16 units.
        const QString id = name.mid(head.size(), name.size() - head.size() - tail.size());
        // The original ID cut to that length gives the same name, which shows the name kept a
        // prefix of the ID and replaced nothing in the middle.
        s.subid = subid.left(id.size());
        QCOMPARE(results_file_name(s, time, copy), name);  // a prefix of the ID ...
        // The next character is two UTF-16 units when it is a surrogate pair, and adding it must
        // push the name past 255 bytes.
        const qsizetype next = subid.at(id.size()).isHighSurrogate() ? 2 : 1;
        QVERIFY((head + subid.left(id.size() + next) + tail).toUtf8().size() > 255);  // ... the longest that fits
    }

    // A name cut to 255 characters in a folder of about 40 makes a path longer than the 260
    // characters Windows takes in its plain form; the file is still saved where it belongs, and a
    // second copy next to it too.
    void longest_name_in_a_deep_folder()
    {
        QTemporaryDir root;
        // A folder name chosen so the working folder's path is about 40 characters long; qMax
        // keeps the name at least one character long when the temporary path is already that long.
        const QString wd = root.path() + u'/' + QString(qMax<qsizetype>(1, 40 - root.path().size()), u'w');
        QVERIFY(QDir().mkpath(wd));
        const run_state s = simple_block(QString(300, u'a'));
        // The second write finds the first name taken, and its "-2" name must still be exactly 255
        // characters.
        for (int copy = 1; copy <= 2; ++copy) {
            const results_outcome o = write_results(s, at_953, wd, {});
            QVERIFY2(o.saved, qPrintable(o.message()));
            QVERIFY(!o.fallback);
            QCOMPARE(QFileInfo(o.path).fileName().size(), 255);
            QVERIFY(o.path.size() > 300);
            QCOMPARE(read_all(o.path), results_text(s, at_953.date()));
        }
        // A third entry would be a temporary file or a stray name left behind.
        QCOMPARE(entries_below(wd).size(), 3);  // the folder and two files
    }

    // Wine takes plain paths of any length, so under Wine the case above passes even with plain
    // paths; the form the Win32 calls get is checked here.
    void long_form_of_windows_paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("win32");
        QTest::newRow("drive") << "C:/Users/lab/data-STROOP/x.csv" << "\\\\?\\C:\\Users\\lab\\data-STROOP\\x.csv";
        QTest::newRow("drive, backslashes") << "D:\\a\\b" << "\\\\?\\D:\\a\\b";
        QTest::newRow("network share") << "//server/share/lab/x.csv" << "\\\\?\\UNC\\server\\share\\lab\\x.csv";
        QTest::newRow("already long") << "\\\\?\\C:\\x" << "\\\\?\\C:\\x";
    }

    void long_form_of_windows_paths()
    {
#if defined(Q_OS_WIN)
        QFETCH(QString, path);
        QFETCH(QString, win32);
        QCOMPARE(QString::fromStdWString(file_steps::win32_path(path)), win32);
#else
        // win32_path exists only in the Windows build.
        QSKIP("the long form is a Windows matter");
#endif
    }

    void ids_stay_inside_the_task_folder_data()
    {
        QTest::addColumn<QString>("subid");
        QTest::newRow("two dots") << "..";
        QTest::newRow("empty") << "";
        QTest::newRow("path upwards") << "../../escape";
        QTest::newRow("absolute path") << "/tmp/escape";
        QTest::newRow("drive and backslashes") << "C:\\escape\\x";
        QTest::newRow("tab") << "\t";
        // 400 two-byte characters must be shortened, and must still land in the task folder.
        QTest::newRow("long") << QString(400, QChar(0xE4));
    }

    void ids_stay_inside_the_task_folder()
    {
        QFETCH(QString, subid);
        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        QVERIFY(QDir().mkdir(wd));
        const run_state s = simple_block(subid);
        const results_outcome o = write_results(s, at_953, wd, {});
        QVERIFY2(o.saved, qPrintable(o.message()));
        // Whatever the ID, the file sits directly in the task folder under the working folder.
        QCOMPARE(o.path, wd + "/data-STROOP/" + results_file_name(s, at_953.time()));
        // Nothing may be made outside wd, and nothing besides the task folder and the file inside
        // it.
        QCOMPARE(entries_below(root.path()),
                 QStringList({"wd", "wd/data-STROOP", "wd/data-STROOP/" + results_file_name(s, at_953.time())}));
        const QList<QStringList> rows = read_csv(o.path);
        QCOMPARE(rows.size(), 2);
        // Only the tab ID starts with a character that gets the apostrophe; the others are stored
        // as typed.
        QCOMPARE(rows[1][2], subid.startsWith(u'\t') ? "'" + subid : subid);  // kept from spreadsheets' formulas
    }

    void practice_and_scored_share_the_folder()
    {
        QTemporaryDir wd;
        run_state s = simple_block();
        s.is_prac = true;
        QVERIFY(write_results(s, at_953, wd.path(), {}).saved);
        s.is_prac = false;
        // 9:06:40 gives 9640, so the scored file gets its own name next to the practice file.
        QVERIFY(write_results(s, QDateTime(at_953.date(), QTime(9, 6, 40)), wd.path(), {}).saved);
        QCOMPARE(entries_below(wd.path()),
                 QStringList({"data-STROOP", "data-STROOP/PRACTICE-STROOP-P07-953.csv",
                              "data-STROOP/STROOP-P07-9640.csv"}));
    }

    void unknown_task_code_writes_nothing()
    {
        QTemporaryDir root;
        run_state s = simple_block();
        s.test_type = QStringLiteral("xx");
        // A fallback is given, yet nothing is tried: an unknown code ends the write before any
        // folder, failure or message comes about.
        const results_outcome o = write_results(s, at_953, root.path(), {root.path() + "/fb"});
        QVERIFY(!o.saved);
        QVERIFY(o.failures.isEmpty());
        QVERIFY(o.message().isEmpty());
        QVERIFY(entries_below(root.path()).isEmpty());
    }

    // Files (and a folder) already under the name stay as they are; the new file takes the next free number.
    void taken_names_are_never_replaced()
    {
        QTemporaryDir wd;
        const QString folder = wd.path() + "/data-STROOP";
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(write_file(folder + "/STROOP-P07-953.csv", "precious"));
        // A folder with a file's name also takes that name.
        QVERIFY(QDir().mkdir(folder + "/STROOP-P07-953-2.csv"));
        const run_state s = simple_block();

        // Names -1 and -2 are both taken, so numbering continues at -3 and then -4.
        const results_outcome third = write_results(s, at_953, wd.path(), {});
        QCOMPARE(third.path, folder + "/STROOP-P07-953-3.csv");
        const results_outcome fourth = write_results(s, at_953, wd.path(), {});
        QCOMPARE(fourth.path, folder + "/STROOP-P07-953-4.csv");
        QVERIFY(!third.fallback && !fourth.fallback);

        QCOMPARE(read_all(folder + "/STROOP-P07-953.csv"), QByteArray("precious"));
        QVERIFY(QFileInfo(folder + "/STROOP-P07-953-2.csv").isDir());
        QCOMPARE(read_all(third.path), results_text(s, at_953.date()));
        QCOMPARE(read_all(fourth.path), results_text(s, at_953.date()));
        // The older file, the folder and the two new files.
        QCOMPARE(entries_below(folder).size(), 4);
    }

    // A file that takes the name while ours is being written is not replaced either.
    void name_taken_while_writing()
    {
        QTemporaryDir wd;
        const QString taken = wd.path() + "/data-STROOP/STROOP-P07-953.csv";
        // The hook receives the open temporary file, so the final name appears after the writer
        // chose it. Returning no device leaves the writing to the file itself.
        const results_outcome o = write_results(simple_block(), at_953, wd.path(), {},
                                                [&](QFile&) -> std::unique_ptr<QIODevice> {
                                                    write_file(taken, "other writer");
                                                    return nullptr;
                                                });
        // The name the other writer took is passed over for the next number, and its bytes stay.
        QCOMPARE(o.path, wd.path() + "/data-STROOP/STROOP-P07-953-2.csv");
        QCOMPARE(read_all(taken), QByteArray("other writer"));
        QCOMPARE(read_all(o.path), results_text(simple_block(), at_953.date()));
    }

    void failure_while_writing_leaves_nothing_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("folder_existed");
        // The full length of simple_block's file, so that the last row fails exactly one byte
        // before the end.
        const qint64 size = results_text(simple_block(), at_953.date()).size();
        // folder_existed alternates, so both a folder made by the writer (which must go) and one
        // that was there before (which must stay) are seen.
        QTest::newRow("before the first byte") << qint64(0) << false;
        QTest::newRow("after one byte") << qint64(1) << true;
        QTest::newRow("inside the header") << qint64(100) << false;
        QTest::newRow("one byte short") << size - 1 << true;
    }

    void failure_while_writing_leaves_nothing()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, folder_existed);
        QTemporaryDir wd;
        if (folder_existed)
            QVERIFY(QDir().mkdir(wd.path() + "/data-STROOP"));

        const results_outcome o = write_results(simple_block(), at_953, wd.path(), {},
                                                fail_under(wd.path(), limit));
        QVERIFY(!o.saved);
        QVERIFY(o.path.isEmpty());
        QCOMPARE(o.failures.size(), 1);
        // The failure names the final file's path, not that of the temporary file.
        QCOMPARE(o.failures[0].path, wd.path() + "/data-STROOP/STROOP-P07-953.csv");
        QCOMPARE(o.failures[0].reason, QStringLiteral("No space left on device"));
        QVERIFY(o.message().contains("could not be saved"));
        QVERIFY(o.message().contains(QDir::toNativeSeparators(o.failures[0].path)));
        QVERIFY(o.message().contains("No space left on device"));
        // Not even the temporary file, nor a folder made for it.
        QCOMPARE(entries_below(wd.path()), folder_existed ? QStringList{"data-STROOP"} : QStringList{});
    }

    void fallbacks_data()
    {
        QTest::addColumn<QString>("working_fault");  // "", "file in the way", "write fails"
        QTest::addColumn<QList<int>>("blocked_fallbacks");
        QTest::addColumn<int>("saved_in");  // 0 working folder, 1 or 2 a fallback, -1 nowhere

        // Index 0 in the blocked list is the working folder, and 1 and 2 are the fallbacks. A
        // plain file named data-STROOP blocks a folder, because the task folder cannot be made
        // there.
        QTest::newRow("folder name taken by a file") << "file in the way" << QList<int>{} << 1;
        QTest::newRow("write fails part way") << "write fails" << QList<int>{} << 1;
        QTest::newRow("first fallback fails too") << "file in the way" << QList<int>{1} << 2;
        QTest::newRow("nowhere") << "file in the way" << QList<int>{1, 2} << -1;
        // The working folder succeeds, so the blocked fallbacks are never reached and no failure
        // is recorded.
        QTest::newRow("a blocked fallback is not tried") << "" << QList<int>{1, 2} << 0;
    }

    void fallbacks()
    {
        QFETCH(QString, working_fault);
        QFETCH(QList<int>, blocked_fallbacks);
        QFETCH(int, saved_in);

        QTemporaryDir root;
        const QStringList dirs{root.path() + "/wd", root.path() + "/docs", root.path() + "/tmp"};
        for (const QString& d : dirs)
            QVERIFY(QDir().mkdir(d));
        // "file in the way" is the working folder's fault, so the working folder joins the blocked
        // list.
        QList<int> blocked = blocked_fallbacks;
        if (working_fault == "file in the way")
            blocked << 0;
        QStringList expected_entries{"docs", "tmp", "wd"};
        for (int b : blocked) {
            QVERIFY(write_file(dirs[b] + "/data-STROOP", "not a folder"));
            expected_entries << QDir(root.path()).relativeFilePath(dirs[b] + "/data-STROOP");
        }
        // Here the working folder fails after 10 bytes; the hook gives nothing to files in the
        // fallbacks, so fallback 1 writes normally.
        const results_device_hook hook =
            working_fault == "write fails" ? fail_under(dirs[0], 10) : results_device_hook();

        const run_state s = simple_block();
        const results_outcome o = write_results(s, at_953, dirs[0], dirs.mid(1), hook);

        const QString name = QStringLiteral("STROOP-P07-953.csv");
        QCOMPARE(o.saved, saved_in >= 0);
        QCOMPARE(o.fallback, saved_in > 0);
        // One failure for each folder tried before the one that saved, or all three when none
        // saved.
        const int tried = saved_in >= 0 ? saved_in : 3;
        QCOMPARE(o.failures.size(), tried);
        for (int k = 0; k < tried; ++k) {
            QCOMPARE(o.failures[k].path, dirs[k] + "/data-STROOP/" + name);
            QVERIFY(!o.failures[k].reason.isEmpty());
        }
        if (o.saved) {
            QCOMPARE(o.path, dirs[saved_in] + "/data-STROOP/" + name);
            QCOMPARE(read_all(o.path), results_text(s, at_953.date()));
            // A folder that saved the file holds a new data-STROOP folder and the file; the sorted
            // list must match exactly, so nothing else was left behind.
            expected_entries << QDir(root.path()).relativeFilePath(dirs[saved_in] + "/data-STROOP")
                             << QDir(root.path()).relativeFilePath(o.path);
        }
        expected_entries.sort();
        QCOMPARE(entries_below(root.path()), expected_entries);
        for (int b : blocked)
            QCOMPARE(read_all(dirs[b] + "/data-STROOP"), QByteArray("not a folder"));

        const QString message = o.message();
        // A save in the working folder needs no message, even when fallbacks exist.
        if (saved_in == 0) {
            QVERIFY(message.isEmpty());
            return;
        }
        // The message names every failed path in native separators, with its reason.
        for (const results_failure& f : o.failures) {
            QVERIFY2(message.contains(QDir::toNativeSeparators(f.path)), qPrintable(message));
            QVERIFY2(message.contains(f.reason), qPrintable(message));
        }
        QVERIFY(message.contains("could not be saved"));
        if (o.saved)
            QVERIFY2(message.contains(QDir::toNativeSeparators(o.path)), qPrintable(message));
    }

    void each_folder_is_tried_once()
    {
        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        QVERIFY(QDir().mkdir(wd));
        // The working folder is blocked, and root/tmp is a plain file, so no folder can be made
        // beneath it.
        QVERIFY(write_file(wd + "/data-STROOP", "not a folder"));
        QVERIFY(write_file(root.path() + "/tmp", "not a folder either"));
        // The working folder with a trailing slash counts as the same folder, and the empty entry
        // is not tried. The dotted path is tried once and reported in its cleaned form, which
        // gives exactly two failures.
        const results_outcome o = write_results(simple_block(), at_953, wd,
                                                {wd + "/", "", root.path() + "/./wd/../tmp"});
        QVERIFY(!o.saved);
        QCOMPARE(o.failures.size(), 2);
        QCOMPARE(o.failures[1].path, root.path() + "/tmp/data-STROOP/STROOP-P07-953.csv");
    }

    // A fallback folder is made with every missing folder above it; what the writer made for a
    // file that then failed is taken away again, what was there before stays.
    void fallback_folders_are_made_data()
    {
        QTest::addColumn<QString>("fallback");         // below the root
        QTest::addColumn<QStringList>("existing");     // folders made before
        QTest::addColumn<QString>("file_in_the_way");  // a file made before
        QTest::addColumn<bool>("write_fails");
        QTest::addColumn<QStringList>("entries");      // below the root afterwards, besides "wd"

        const QString file = QStringLiteral("data-STROOP/STROOP-P07-953.csv");
        // Only "home" exists; "Documents" and the task folder are made for the file.
        QTest::newRow("documents folder missing")
            << "home/Documents" << QStringList{"home"} << "" << false
            << QStringList{"home", "home/Documents", "home/Documents/data-STROOP", "home/Documents/" + file};
        QTest::newRow("several levels missing")
            << "a/b/c" << QStringList{} << "" << false
            << QStringList{"a", "a/b", "a/b/c", "a/b/c/data-STROOP", "a/b/c/" + file};
        // A file named "a" stops "a/b" from being made, so the fallback fails and only that file
        // remains.
        QTest::newRow("a file in the way") << "a/b" << QStringList{} << "a" << false << QStringList{"a"};
        // The writer made a, a/b and the task folder for a file that then failed, so all three go
        // again.
        QTest::newRow("write fails: made folders go") << "a/b" << QStringList{} << "" << true << QStringList{};
        // "a" existed before, so only what was made under it goes.
        QTest::newRow("write fails: older folders stay") << "a/b" << QStringList{"a"} << "" << true << QStringList{"a"};
    }

    void fallback_folders_are_made()
    {
        QFETCH(QString, fallback);
        QFETCH(QStringList, existing);
        QFETCH(QString, file_in_the_way);
        QFETCH(bool, write_fails);
        QFETCH(QStringList, entries);

        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        QVERIFY(QDir().mkdir(wd));
        // The working folder is blocked, so every row goes on to the fallback.
        QVERIFY(write_file(wd + "/data-STROOP", "not a folder"));
        for (const QString& d : existing)
            QVERIFY(QDir().mkdir(root.path() + u'/' + d));
        if (!file_in_the_way.isEmpty())
            QVERIFY(write_file(root.path() + u'/' + file_in_the_way, "not a folder"));
        const QString base = root.path() + u'/' + fallback;

        const run_state s = simple_block();
        const results_outcome o = write_results(s, at_953, wd, {base},
                                                write_fails ? fail_under(base, 10) : results_device_hook());
        const bool saved = !write_fails && file_in_the_way.isEmpty();
        QCOMPARE(o.saved, saved);
        // The working folder always fails, so there is one failure; a failing fallback adds a
        // second.
        QCOMPARE(o.failures.size(), saved ? 1 : 2);
        if (saved) {
            QCOMPARE(o.path, base + "/data-STROOP/STROOP-P07-953.csv");
            QCOMPARE(read_all(o.path), results_text(s, at_953.date()));
        } else {
            QCOMPARE(o.failures[1].path, base + "/data-STROOP/STROOP-P07-953.csv");
            QVERIFY(!o.failures[1].reason.isEmpty());
        }
        // The working folder and the blocking file are in every row's expected list.
        entries << "wd" << "wd/data-STROOP";
        entries.sort();
        QCOMPARE(entries_below(root.path()), entries);
    }

    // The working folder itself is never made again: a removed one is a failure like any other.
    void working_folder_gone()
    {
        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        const QString docs = root.path() + "/docs";
        QVERIFY(QDir().mkdir(docs));
        // wd is never made, so the file goes to docs and wd stays missing.
        const results_outcome o = write_results(simple_block(), at_953, wd, {docs});
        QVERIFY(o.saved && o.fallback);
        QCOMPARE(o.path, docs + "/data-STROOP/STROOP-P07-953.csv");
        QCOMPARE(o.failures.size(), 1);
        QCOMPARE(o.failures[0].path, wd + "/data-STROOP/STROOP-P07-953.csv");
        // A missing working folder has its own reason text, not the file system's error.
        QCOMPARE(o.failures[0].reason, missing_folder_text());
        QVERIFY(!QFileInfo::exists(wd));
        QVERIFY2(o.message().contains(QDir::toNativeSeparators(o.failures[0].path)), qPrintable(o.message()));
    }

    // Without a known working folder nothing is written relative to wherever the process is now.
    void working_folder_unknown_data()
    {
        QTest::addColumn<QString>("working_dir");
        // An empty or relative working folder cannot be resolved without the current directory.
        QTest::newRow("empty") << "";
        QTest::newRow("relative") << "wd";
    }

    void working_folder_unknown()
    {
        QFETCH(QString, working_dir);
        QTemporaryDir root;
        QTemporaryDir current;
        const QString before = QDir::currentPath();
        // The current directory becomes an empty temporary folder, so a write relative to it would
        // show up in it.
        QVERIFY(QDir::setCurrent(current.path()));
        const results_outcome o = write_results(simple_block(), at_953, working_dir, {root.path()});
        // Restored before the checks, so that a failing check, which returns at once, cannot leave
        // the process in the temporary folder.
        QDir::setCurrent(before);

        QVERIFY(o.saved && o.fallback);
        QCOMPARE(o.path, root.path() + "/data-STROOP/STROOP-P07-953.csv");
        QCOMPARE(o.failures.size(), 1);
        QVERIFY(!o.failures[0].reason.isEmpty());
        QVERIFY(entries_below(current.path()).isEmpty());
    }

    // A leading "=", "+", "-", "@", tab or carriage return would make a spreadsheet evaluate the
    // ID; such an ID gets a leading apostrophe in SUBID, every other ID stays as typed.
    void ids_spreadsheets_do_not_evaluate_data()
    {
        QTest::addColumn<QString>("subid");
        QTest::addColumn<QString>("read_back");
        QTest::addColumn<QByteArray>("field");  // as it stands in the file

        const QString link = QStringLiteral("=HYPERLINK(\"http://example.org/?x\",\"click\")");
        QTest::newRow("equals") << "=1+1" << "'=1+1" << QByteArray("'=1+1");
        QTest::newRow("plus") << "+1+1" << "'+1+1" << QByteArray("'+1+1");
        QTest::newRow("minus") << "-5" << "'-5" << QByteArray("'-5");
        QTest::newRow("at") << "@SUM(1)" << "'@SUM(1)" << QByteArray("'@SUM(1)");
        // The apostrophe goes before the tab; the rest of the ID stays as typed.
        QTest::newRow("tab") << "\t=1+1" << "'\t=1+1" << QByteArray("'\t=1+1");
        // A carriage return forces quotes around the field, so the apostrophe goes inside them.
        QTest::newRow("carriage return") << "\r=1+1" << "'\r=1+1" << QByteArray("\"'\r=1+1\"");
        QTest::newRow("hyperlink") << link << "'" + link
                                   << QByteArray("\"'=HYPERLINK(\"\"http://example.org/?x\"\",\"\"click\"\")\"");
        QTest::newRow("command") << "=cmd|' /C calc'!A0" << "'=cmd|' /C calc'!A0" << QByteArray("'=cmd|' /C calc'!A0");
        QTest::newRow("plain") << "P07" << "P07" << QByteArray("P07");
        // Only the first character counts: a leading space, an '=' further in, an apostrophe typed
        // by the participant and a full-width equals sign are all left alone.
        QTest::newRow("blank first") << " =1+1" << " =1+1" << QByteArray(" =1+1");
        QTest::newRow("equals inside") << "1+1=2" << "1+1=2" << QByteArray("1+1=2");
        QTest::newRow("apostrophe typed") << "'=1+1" << "'=1+1" << QByteArray("'=1+1");
        QTest::newRow("full-width equals") << QString::fromUtf8("\uFF1D1+1") << QString::fromUtf8("\uFF1D1+1")
                                           << QByteArray("\xEF\xBC\x9D" "1+1");
        // An empty ID gives an empty field.
        QTest::newRow("empty") << "" << "" << QByteArray();
    }

    void ids_spreadsheets_do_not_evaluate()
    {
        QFETCH(QString, subid);
        QFETCH(QString, read_back);
        QFETCH(QByteArray, field);

        const run_state s = simple_block(subid);
        const QByteArray text = results_text(s, at_953.date());
        // Checked in the raw text, so the quoting itself is tested and not only what a CSV reader
        // makes of it.
        QVERIFY2(text.contains("\r\n2024-03-05,STROOP," + field + ",1,FullyCongruent,"), text.mid(text.indexOf("\r\n") + 2).constData());

        QTemporaryDir wd;
        const results_outcome o = write_results(s, at_953, wd.path(), {});
        QVERIFY(o.saved);
        const QList<QStringList> rows = read_csv(o.path);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].size(), header.size());
        QCOMPARE(rows[1][2], read_back);
    }

    // A NUL cuts the field short in pandas and R; no file ever holds one.
    void no_nul_byte_in_a_file()
    {
        QTemporaryDir wd;
        const run_state s = simple_block(QStringLiteral("P") + QChar(0) + QStringLiteral("07"));
        const results_outcome o = write_results(s, at_953, wd.path(), {});
        QVERIFY(o.saved);
        // In the file name the NUL becomes '_'.
        QCOMPARE(QFileInfo(o.path).fileName(), QStringLiteral("STROOP-P_07-953.csv"));
        const QByteArray bytes = read_all(o.path);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains('\0'));
        // In the SUBID field the NUL is replaced by the three UTF-8 bytes of the Unicode
        // replacement character, U+FFFD.
        QVERIFY(bytes.contains(",STROOP,P\xEF\xBF\xBD" "07,"));
    }

    void read_only_working_folder()
    {
#if defined(Q_OS_LINUX)
        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        const QString fb = root.path() + "/fb";
        QVERIFY(QDir().mkdir(wd) && QDir().mkdir(fb));
        std::unique_ptr<scratch_mount> mount;
        const QFile::Permissions permissions = QFile::permissions(wd);
        if (::geteuid() != 0) {
            // Read and search access for the owner only, so no file can be made in wd.
            QVERIFY(QFile::setPermissions(wd, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // Permission bits do not stop root; a read-only file system does.
            mount = std::make_unique<scratch_mount>(wd, MS_RDONLY, "size=64k");
            // A 64 KiB mount over wd, mounted read-only.
            if (!mount->mounted())
                QSKIP("running as root without the right to mount a read-only file system");
        }
        const results_outcome o = write_results(simple_block(), at_953, wd, {fb});
        // Put back before the checks, so a failing check cannot leave a folder that the temporary
        // directory fails to remove.
        QFile::setPermissions(wd, permissions);
        QVERIFY(o.saved && o.fallback);
        QCOMPARE(o.path, fb + "/data-STROOP/STROOP-P07-953.csv");
        QCOMPARE(o.failures.size(), 1);
        // A read-only mount reports EROFS and missing permissions report EACCES; either may be the
        // reason.
        QVERIFY2(o.failures[0].reason == qt_error_string(EROFS) || o.failures[0].reason == qt_error_string(EACCES),
                 qPrintable(o.failures[0].reason));
        // The failed attempt left neither a task folder nor a temporary file in wd.
        QVERIFY(entries_below(wd).isEmpty());
#elif defined(Q_OS_WIN)
        QSKIP("on Windows only access rights make a folder refuse new files, and Wine does not enforce them");
#else
        QSKIP("needs Linux");
#endif
    }

    void full_disk()
    {
        small_volume disk;
        // Without a small volume to fill, the test is skipped with the reason small_volume gives.
        if (disk.path().isEmpty())
            QSKIP(small_volume::missing());
        QTemporaryDir root;
        const QString wd = disk.path();
        const QString fb = root.path() + "/fb";
        QVERIFY(QDir().mkdir(fb));

        QStringList conditions;
        QList<int> accs;
        QList<double> rts;
        // 299 answered trials with long times, so the file is far larger than the space left on
        // the volume.
        for (int i = 0; i < 299; ++i) {
            conditions << QStringLiteral("StimIncongruentRespCongruent");
            accs << 1;
            rts << 1234.5678 + i;
        }
        const run_state s = make_block(QStringLiteral("dt"), false, QStringLiteral("P07"), conditions, accs, rts);
        // Room for a part of the file: the write fails part way.
        QVERIFY(results_text(s, at_953.date()).size() > 16 * 1024);
        QVERIFY(disk.fill(8 * 1024));

        const results_outcome o = write_results(s, at_953, wd, {fb});
        QVERIFY(o.saved && o.fallback);
        QCOMPARE(o.path, fb + "/data-STROOP/STROOP-P07-953.csv");
        QCOMPARE(o.failures.size(), 1);
        // A full disk has its own reason text.
        QCOMPARE(o.failures[0].reason, disk_full_text());
        QCOMPARE(read_all(o.path), results_text(s, at_953.date()));
        // The partial file and the task folder made for it are gone from the full volume.
        QVERIFY(entries_below(wd).isEmpty());
    }
};

QTEST_GUILESS_MAIN(test_results_file)
#include "test_results_file.moc"

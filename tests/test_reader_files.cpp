// Runs whole batteries through the real window for IDs that spreadsheet and statistics readers
// like to turn into numbers, logicals or missing values, and leaves the files the program wrote
// for the reader checks (tests/readers). VANTREL_READER_FILES names the folder to leave them in;
// without it they go to a temporary folder and are only checked here.
#include "task_flow.h"
#include "test_files.h"

#include "platform/page_panel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

const std::array<const char*, 3> folders = {"data-STROOP", "data-FLANKER", "data-SIMON"};

// The working directory for one battery; the previous one comes back afterwards.
class working_dir {
public:
    explicit working_dir(const QString& path) : previous_(QDir::currentPath())
    {
        ok_ = QDir().mkpath(path) && QDir::setCurrent(path);
    }
    ~working_dir() { QDir::setCurrent(previous_); }
    working_dir(const working_dir&) = delete;
    working_dir& operator=(const working_dir&) = delete;
    bool ok() const { return ok_; }

private:
    QString previous_;
    bool ok_ = false;
};

// Every results file below `root`, relative to it.
QStringList results_files(const QString& root)
{
    QStringList found;
    for (const char* folder : folders) {
        const QDir dir(root + u'/' + QLatin1StringView(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files))
            found << QLatin1StringView(folder) + u'/' + name;
    }
    return found;
}

}  // namespace

class test_reader_files : public QObject {
    Q_OBJECT

    QString root_;
    std::unique_ptr<QTemporaryDir> temporary_;

private slots:
    void initTestCase()
    {
        root_ = qEnvironmentVariable("VANTREL_READER_FILES");
        if (root_.isEmpty()) {
            temporary_ = std::make_unique<QTemporaryDir>();
            QVERIFY(temporary_->isValid());
            root_ = temporary_->path();
        } else {
            // Files of an earlier run would be checked as if this run had written them.
            QDir old(root_);
            QVERIFY(!old.exists() || old.removeRecursively());
            QVERIFY(QDir().mkpath(root_));
        }
    }

    void battery_files_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("subid");  // as the SUBID column must hold it
        QTest::addColumn<QList<int>>("answers");  // per block, in battery order

        const QList<int> usual = {14, 41, 13, 40, 9, 37};
        QTest::newRow("007") << "007" << "007" << usual;
        // One answer in the Simon practice: three conditions have no trial, their means are NaN.
        QTest::newRow("NA") << "NA" << "NA" << QList<int>{14, 41, 13, 40, 1, 37};
        // No answer in the flanker practice: a file with the header only.
        QTest::newRow("T") << "T" << "T" << QList<int>{14, 41, 0, 40, 9, 37};
        QTest::newRow("1e5") << "1e5" << "1e5" << usual;
        QTest::newRow("space") << " " << " " << usual;
        QTest::newRow("minus") << "-5" << "'-5" << usual;
        QTest::newRow("arrows") << QStringLiteral(u"\u140A\u1405") << QStringLiteral(u"\u140A\u1405") << usual;
        QTest::newRow("nan") << "nan" << "nan" << usual;
        QTest::newRow("NaN-capitals") << "NaN" << "NaN" << usual;
        QTest::newRow("null") << "null" << "null" << usual;
        QTest::newRow("TRUE") << "TRUE" << "TRUE" << usual;
        QTest::newRow("a-umlaut") << QStringLiteral(u"\u00E4") << QStringLiteral(u"\u00E4") << usual;
        QTest::newRow("comma-quote") << "a,\"b" << "a,\"b" << usual;
    }

    // The whole battery with right and wrong answers; every file is the one the program wrote.
    void battery_files()
    {
        QFETCH(QString, typed);
        QFETCH(QString, subid);
        QFETCH(QList<int>, answers);
        QCOMPARE(answers.size(), 6);

        const QString dir = root_ + QStringLiteral("/id-") + QString::fromLatin1(QTest::currentDataTag());
        {
            working_dir wd(dir);
            QVERIFY(wd.ok());
            flow f;
            start& w = f.w;
            f.login(typed);
            for (int b = 0; b < 6; ++b) {
                const int length = w.is_prac ? 30 : 90;
                f.start_block();
                for (int k = 0; k < answers[b]; ++k) {
                    // Reaction times in whole microseconds, as the clock gives them.
                    f.seams.now_us += 250'000.0 + double((k * 104'729 + b * 7'919) % 600'000) + 1.0;
                    const bool wrong = k % 5 == 3;
                    f.press(wrong ? 1 - f.correct_side() : f.correct_side());
                    f.seams.now_us += 300'000.0;
                    f.feedback_end();
                }
                f.ticks(length);
                QVERIFY2(f.timers_off(), qPrintable(QStringLiteral("block %1").arg(b + 1)));
            }
            QCOMPARE(w.PagePanel1->value(), int(start::final_page));
            f.verify_no_failure_reported();
        }

        const QStringList files = results_files(dir);
        QCOMPARE(files.size(), 6);
        int rows_seen = 0;
        for (const QString& name : files) {
            const QList<QStringList> lines = csv_rows(QString::fromUtf8(read_all(dir + u'/' + name)));
            QVERIFY2(!lines.isEmpty(), qPrintable(name));
            QCOMPARE(lines.front().size(), 25);
            for (qsizetype r = 1; r < lines.size(); ++r) {
                const QStringList& fields = lines[r];
                QVERIFY2(fields.size() == 25, qPrintable(name));
                QVERIFY2(fields[2] == subid, qPrintable(name + QStringLiteral(": ") + fields[2]));
            }
            rows_seen += int(lines.size()) - 1;
        }
        int rows_answered = 0;
        for (int n : answers)
            rows_answered += n;
        QCOMPARE(rows_seen, rows_answered);

        // The reader checks compare what each reader gives with what was typed.
        const QJsonObject id{{QStringLiteral("typed"), typed}, {QStringLiteral("subid"), subid}};
        QVERIFY(write_file(dir + QStringLiteral("/id.json"), QJsonDocument(id).toJson()));
    }
};

VANTREL_TEST_MAIN(test_reader_files)
#include "test_reader_files.moc"

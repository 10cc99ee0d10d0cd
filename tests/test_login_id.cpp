/*
 * Types one ID per data row into the login field and clicks the login button, then checks whether
 * the login took it. A taken ID leaves no message, becomes subid and moves the page panel to the
 * instructions page. A refused ID gives exactly one message, equal to results_id_problem for that
 * ID, and leaves subid and test_type empty. It also keeps the login page and the typed text, and
 * the same window must then take a corrected ID. The whole run works inside a temporary directory,
 * which is swapped out again at the end.
 */
#include "test_support.h"

#include "engine/results_file.h"
#include "platform/bevel_button.h"
#include "platform/page_panel.h"
#include "shell/login_container.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

// Which IDs the login takes. An ID with a control character is refused with a message that says
// why: a NUL cannot be written so that pandas and R read it back, and the others (tab, line
// breaks) would only reach the file by pasting.
class test_login_id : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir_;
    // The working directory from before the run, put back by cleanupTestCase.
    QString old_dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(work_dir_.isValid());
        old_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work_dir_.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(old_dir_); }

    void ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("taken");

        // The NUL is added as a QChar, since a C string literal would end at it.
        QTest::newRow("NUL") << QStringLiteral("P0") + QChar(0) + QStringLiteral("7") << false;
        QTest::newRow("tab") << "P0\t7" << false;
        QTest::newRow("line feed") << "P07\n" << false;
        QTest::newRow("carriage return") << "\rP07" << false;
        QTest::newRow("escape") << "P\x1b" "07" << false;
        QTest::newRow("delete") << "P07\x7f" << false;
        QTest::newRow("next line (C1 control)") << "P0" + QString(QChar(0x85)) + "7" << false;
        QTest::newRow("plain") << "P07" << true;
        // None of these rows holds a control character like the refused rows above, so each must
        // be taken.
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("formula-like") << "=1+1" << true;
        QTest::newRow("letters and arrows") << QString::fromUtf8("Jürgen ᐊ 😀") << true;
        QTest::newRow("right-to-left override") << QString::fromUtf8("ab\u202Ecsv.exe") << true;
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << true;
    }

    void ids()
    {
        QFETCH(QString, id);
        QFETCH(bool, taken);

        // Collects the messages shown during this row in seams.messages, where the checks below
        // count them.
        test_seams seams;
        start& w = start_();
        w.login_container1->textfield2->setText(id);
        QCOMPARE(w.login_container1->textfield2->text(), id);
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);

        if (taken) {
            QVERIFY(seams.messages.isEmpty());
            QCOMPARE(w.subid, id);
            QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
            return;
        }
        QCOMPARE(seams.messages.size(), 1);
        QVERIFY(seams.messages.front().contains(QStringLiteral("control characters")));
        QCOMPARE(seams.messages.front(), results_id_problem(id));
        QVERIFY(w.subid.isEmpty());
        QVERIFY(w.test_type.isEmpty());
        QCOMPARE(w.PagePanel1->value(), int(start::login_page));
        QCOMPARE(w.login_container1->textfield2->text(), id);

        // Mended, the same field is taken.
        w.login_container1->textfield2->setText(QStringLiteral("P07"));
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
        // Still one message: the corrected ID adds none, and the login moves on.
        QCOMPARE(seams.messages.size(), 1);
        QCOMPARE(w.subid, QStringLiteral("P07"));
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
    }
};

VANTREL_TEST_MAIN(test_login_id)
#include "test_login_id.moc"

#include "test_support.h"
#include "test_files.h"

#include "engine/results_file.h"
#include "platform/bevel_button.h"
#include "platform/message_box.h"
#include "platform/timer.h"
#include "platform/user_folders.h"
#include "small_volume.h"
#include "screens/instruc_disp.h"
#include "screens/resp_but.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/login_container.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#if defined(Q_OS_UNIX)
#  include <pwd.h>
#  include <unistd.h>
#endif

namespace {

// Sets environment variables for one test and puts the old values back.
class environment {
public:
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        if (!saved_.count(name))
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// The one results file of the practice block in `folder`, or empty.
QString practice_file_in(const QString& folder, const QString& id)
{
    const QStringList files = QDir(folder).entryList({"PRACTICE-STROOP-" + id + "-*.csv"}, QDir::Files);
    return files.size() == 1 ? folder + u'/' + files.front() : QString();
}

// The file as writedata must have written it, with the date it carries.
QByteArray expected_text(const run_state& s, const QByteArray& written)
{
    const qsizetype row = written.indexOf("\r\n") + 2;
    const QDate date = QDate::fromString(QString::fromLatin1(written.mid(row, 10)), Qt::ISODate);
    return results_text(s, date.isValid() ? date : QDate::currentDate());
}

// A working folder (below `working_root`, else `root`), home and temp folder below `root` of which
// none takes a results file: a file stands where each one's results folder would be. `blocker` is
// the working folder's.
struct refusing_folders {
    QString wd, home, tmp, blocker;
    bool ok = false;

    explicit refusing_folders(const QString& root, const QString& working_root = {})
        : wd((working_root.isEmpty() ? root : working_root) + "/wd"), home(root + "/home"), tmp(root + "/tmp"),
          blocker(wd + "/data-STROOP")
    {
        ok = QDir().mkdir(wd) && QDir().mkdir(home) && QDir().mkdir(tmp) && write_file(blocker, "not a folder")
             && write_file(home + "/Documents", "not a folder") && write_file(tmp + "/data-STROOP", "not a folder");
    }
};

// The program as a researcher starts it: in `working_dir`, with the given home and temp folders.
struct session {
    environment env;
    test_seams seams;
    start* w = nullptr;

    ~session() { platform::set_user_folders_source({}, {}); }

    session(const QString& working_dir, const QString& home, const QString& temp)
    {
        env.set("HOME", QFile::encodeName(home));
        env.set("TMPDIR", QFile::encodeName(temp));
        env.set("XDG_CONFIG_HOME", std::nullopt);
#if defined(Q_OS_WIN)
        // Windows gives the documents folder from its own settings, not from HOME.
        platform::set_user_folders_source([home] { return home + QStringLiteral("/Documents"); },
                                          [temp] { return temp; });
        // Windows keeps a program that is not long-path aware (ours is not) to a current folder of
        // 258 characters, MAX_PATH less a closing backslash and the null; Wine takes a longer one,
        // and past some 760 characters its loader overflows the stack at the next look-up of a DLL
        // by name: the test would hang.
        if (QDir::toNativeSeparators(QDir(working_dir).absolutePath()).size() > 258)
            qFatal("Windows gives our program no current folder this long: %s", qPrintable(working_dir));
#endif
        if (!QDir::setCurrent(working_dir))
            qFatal("cannot enter %s", qPrintable(working_dir));
        w = &start_();
    }

    // Logs in and answers `n` trials of the colour-word practice block.
    void answered_block(const QString& id, int n)
    {
        w->login_container1->textfield2->setText(id);
        QTest::mouseClick(w->login_container1->button1, Qt::LeftButton);
        task_disp& task = *w->task_disp1;
        QTest::mouseClick(w->instruc->Button1, Qt::LeftButton);
        QTest::mouseClick(task.Button2, Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            task.countd_tmr_Action(*task.countd_tmr);
        for (int i = 0; i < n; ++i) {
            seams.now_us += 400'000.0 + 1'000.0 * i;
            QTest::mousePress(task.stim_disp1->resp_but[std::size_t(i % 2)], Qt::LeftButton);
            task.fb_tmr_Action(*task.fb_tmr);
        }
        task.task_countdown->set_mode(platform::timer::off);
        task.fb_tmr->set_mode(platform::timer::off);
    }
};

}  // namespace

class test_writedata : public QObject {
    Q_OBJECT

    QString previous_dir_;

private slots:
    void init() { previous_dir_ = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(previous_dir_); }

    // The working folder is the one the program started in, even after it was removed; the file
    // then goes to the documents folder, made for it, and nothing lands at the file system's root.
    void working_folder_removed_during_block()
    {
#if defined(Q_OS_WIN)
        QSKIP("Windows does not let a program's current folder be removed");
#endif
        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        const QString home = root.path() + "/home";
        QVERIFY(QDir().mkdir(wd) && QDir().mkdir(home) && QDir().mkdir(root.path() + "/tmp"));
        const QString id = QStringLiteral("gone-%1").arg(QCoreApplication::applicationPid());
        const QString at_root = QDir::rootPath() + "data-STROOP";
        const bool root_folder_existed = QFileInfo::exists(at_root);

        session s(wd, home, root.path() + "/tmp");
        s.answered_block(id, 5);
        QVERIFY(QDir().rmdir(wd));
        s.w->writedata();

        const QString stray = practice_file_in(at_root, id);
        if (!stray.isEmpty()) {
            QFile::remove(stray);
            if (!root_folder_existed)
                QDir().rmdir(at_root);
            QFAIL(qPrintable("the file was written at the root: " + stray));
        }
        const QString saved = practice_file_in(home + "/Documents/data-STROOP", id);
        QVERIFY2(!saved.isEmpty(), qPrintable(entries_below(root.path()).join(u' ')));
        const QByteArray written = read_all(saved);
        QCOMPARE(written, expected_text(*s.w, written));
        QCOMPARE(s.seams.messages.size(), 1);
        const QString& message = s.seams.messages.front();
        QVERIFY2(message.contains(QDir::toNativeSeparators(wd + "/data-STROOP/PRACTICE-STROOP-" + id + "-")), qPrintable(message));
        QVERIFY2(message.contains(missing_folder_text()), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(saved)), qPrintable(message));
        QVERIFY(!QFileInfo::exists(wd));
    }

    // Fallback folders that do not exist yet are made, with every folder above them.
    void missing_fallback_folders_are_made_data()
    {
        QTest::addColumn<QString>("temp");            // TMPDIR below the root
        QTest::addColumn<bool>("documents_refuse");
        QTest::addColumn<QString>("saved_in");        // below the root

        QTest::newRow("new account without Documents") << "tmp" << false << "home/Documents/data-STROOP";
        QTest::newRow("temp folder missing too") << "tmp/a/b" << true << "tmp/a/b/data-STROOP";
    }

    void missing_fallback_folders_are_made()
    {
        QFETCH(QString, temp);
        QFETCH(bool, documents_refuse);
        QFETCH(QString, saved_in);

        QTemporaryDir root;
        const QString wd = root.path() + "/wd";
        const QString home = root.path() + "/home";
        QVERIFY(QDir().mkdir(wd) && QDir().mkdir(home));
        QVERIFY(write_file(wd + "/data-STROOP", "not a folder"));
        if (documents_refuse)
            QVERIFY(write_file(home + "/Documents", "not a folder"));

        session s(wd, home, root.path() + u'/' + temp);
        s.answered_block(QStringLiteral("P07"), 3);
        s.w->writedata();

        const QString saved = practice_file_in(root.path() + u'/' + saved_in, QStringLiteral("P07"));
        QVERIFY2(!saved.isEmpty(), qPrintable(entries_below(root.path()).join(u' ')));
        const QByteArray written = read_all(saved);
        QCOMPARE(written, expected_text(*s.w, written));
        QCOMPARE(s.seams.messages.size(), 1);
        QVERIFY2(s.seams.messages.front().contains(QDir::toNativeSeparators(saved)), qPrintable(s.seams.messages.front()));
    }

    // Working folder, documents and temp folder on one full disk: the researcher is asked, makes
    // room, tries again, and the complete file is saved where it belongs.
    void full_disk_then_try_again()
    {
        small_volume disk;
        if (disk.path().isEmpty())
            QSKIP(small_volume::missing());
        QVERIFY(disk.fill());
        const QString wd = disk.path() + "/wd";
        const QString home = disk.path() + "/home";
        const QString tmp = disk.path() + "/tmp";
        QVERIFY(QDir().mkdir(wd) && QDir().mkdir(home) && QDir().mkdir(tmp));

        session s(wd, home, tmp);
        s.answered_block(QStringLiteral("P07"), 20);
        QStringList buttons;
        s.seams.answer = [&](const QString&, const QStringList& offered) {
            buttons = offered;
            disk.free_space();
            return 0;
        };
        s.w->writedata();

        QCOMPARE(s.seams.questions.size(), 1);
        QCOMPARE(buttons, QStringList({"Try again", "Discard results"}));
        const QString& question = s.seams.questions.front();
        for (const QString& folder : {wd + "/data-STROOP/", home + "/Documents/data-STROOP/", tmp + "/data-STROOP/"})
            QVERIFY2(question.contains(QDir::toNativeSeparators(folder + "PRACTICE-STROOP-P07-")), qPrintable(question));
        QCOMPARE(question.count(disk_full_text()), 3);
        QVERIFY2(question.contains("will be lost"), qPrintable(question));
        QVERIFY(s.seams.messages.isEmpty());

        const QString saved = practice_file_in(wd + "/data-STROOP", QStringLiteral("P07"));
        QVERIFY(!saved.isEmpty());
        const QByteArray written = read_all(saved);
        QCOMPARE(written.count("\r\n"), 21);
        QCOMPARE(written, expected_text(*s.w, written));
        QCOMPARE(entries_below(disk.path()),
                 QStringList({"home", "tmp", "wd", "wd/data-STROOP", QDir(disk.path()).relativeFilePath(saved)}));
    }

    // "Try again" with nothing mended asks again, as often as it is chosen; giving the block up
    // takes "Discard results" and then "Discard results" again on a second question, and until
    // then the block stays as it was.
    void nothing_takes_the_file_until_discarded()
    {
        small_volume disk;
        if (disk.path().isEmpty())
            QSKIP(small_volume::missing());
        QVERIFY(disk.fill());
        const QString wd = disk.path() + "/wd";
        const QString home = disk.path() + "/home";
        QVERIFY(QDir().mkdir(wd) && QDir().mkdir(home));

        session s(wd, home, disk.path() + "/tmp");
        s.answered_block(QStringLiteral("P07"), 12);
        const run_state before = *s.w;
        bool changed = false;
        s.seams.answer = [&](const QString&, const QStringList&) {
            const run_state& now = *s.w;
            if (now.trial != before.trial || now.score != before.score || now.data_trial_rt != before.data_trial_rt
                || now.data_response != before.data_response || now.data_condition != before.data_condition
                || now.subid != before.subid || now.is_prac != before.is_prac || now.test_type != before.test_type)
                changed = true;
            return s.seams.questions.size() < 3 ? 0 : 1;
        };
        s.w->writedata();

        QCOMPARE(s.seams.questions.size(), 4);
        QVERIFY(!changed);
        QCOMPARE(s.seams.questions[1], s.seams.questions[0]);
        QCOMPARE(s.seams.questions[2], s.seams.questions[0]);
        QVERIFY2(s.seams.questions[3].contains("lost for good"), qPrintable(s.seams.questions[3]));
        QVERIFY(s.seams.messages.isEmpty());
        QCOMPARE(s.w->trial, before.trial);
        QCOMPARE(s.w->data_trial_rt, before.data_trial_rt);
        QCOMPARE(entries_below(disk.path()), QStringList({"home", "wd"}));
    }

    // "Discard results" only leads to a second question, whose safe answer keeps the block and
    // tries the file again.
    void discarding_takes_a_second_answer_data()
    {
        QTest::addColumn<QList<int>>("answers");  // button chosen on each question, in order
        QTest::addColumn<int>("room_made_at");     // the question during which space is freed; -1 never
        QTest::addColumn<QStringList>("asked");    // "Q" the question, "C" the confirmation
        QTest::addColumn<bool>("saved");

        QTest::newRow("Discard, Discard") << QList<int>{1, 1} << -1 << QStringList{"Q", "C"} << false;
        QTest::newRow("Discard, Keep, Discard, Discard") << QList<int>{1, 0, 1, 1} << -1 << QStringList{"Q", "C", "Q", "C"} << false;
        QTest::newRow("Discard, room made, Keep") << QList<int>{1, 0} << 1 << QStringList{"Q", "C"} << true;
        QTest::newRow("Try again, Discard, Keep, room made, Try again")
            << QList<int>{0, 1, 0, 0} << 3 << QStringList{"Q", "Q", "C", "Q"} << true;
    }

    void discarding_takes_a_second_answer()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, room_made_at);
        QFETCH(QStringList, asked);
        QFETCH(bool, saved);
        // No folder takes the file until the working folder's blocker is taken away ("room made").
        QTemporaryDir root;
        const refusing_folders f(root.path());
        QVERIFY(f.ok);
        const QString& wd = f.wd;

        session s(f.wd, f.home, f.tmp);
        s.answered_block(QStringLiteral("P07"), 9);
        QStringList kinds;
        QList<QStringList> offered;
        s.seams.answer = [&](const QString& text, const QStringList& buttons) {
            const qsizetype n = kinds.size();
            kinds << (text.contains("could not be saved") ? "Q" : text.contains("lost for good") ? "C" : text);
            offered << buttons;
            if (n == room_made_at)
                QFile::remove(f.blocker);
            return n < answers.size() ? answers[n] : 0;
        };
        s.w->writedata();

        QCOMPARE(kinds, asked);
        for (qsizetype i = 0; i < kinds.size(); ++i)
            QCOMPARE(offered[i], kinds[i] == "Q" ? QStringList({"Try again", "Discard results"})
                                                 : QStringList({"Keep results", "Discard results"}));
        const QString file = practice_file_in(wd + "/data-STROOP", QStringLiteral("P07"));
        QCOMPARE(!file.isEmpty(), saved);
        if (saved) {
            const QByteArray written = read_all(file);
            QCOMPARE(written.count("\r\n"), 10);
            QCOMPARE(written, expected_text(*s.w, written));
        }
    }

    // The real question or notice at a block's end sits on the screen where no answer is, so the
    // participant's next clicks meet the blocked main window instead of its buttons; with folders
    // thousands of characters long too.
    void box_keeps_clear_of_the_answers_data()
    {
        QTest::addColumn<bool>("documents_take_it");
        QTest::addColumn<int>("length");  // of the folder the folders are in; 0 for a short one
        QTest::newRow("question: no folder takes the file") << false << 0;
        QTest::newRow("notice: saved in the documents folder") << true << 0;
        QTest::newRow("question: 3 000-character folders") << false << 3000;
        QTest::newRow("notice: 3 000-character folders") << true << 3000;
    }

    void box_keeps_clear_of_the_answers()
    {
        QFETCH(bool, documents_take_it);
        QFETCH(int, length);
        QTemporaryDir temp;
        QString root = temp.path();
        for (int n = 0; root.size() < length - 3; ++n)
            root += QStringLiteral("/participants-of-group-%1-second-wave-of-the-attention-study").arg(n);
        root.truncate(std::max<qsizetype>(length - 3, temp.path().size()));
        if (!QDir().mkpath(root))
            QSKIP("the system takes no folder this deep");
#if defined(Q_OS_WIN)
        // No Windows program starts in a folder this long (see session): there the documents and
        // temp folders are the long ones.
        const refusing_folders f(root, temp.path());
#else
        const refusing_folders f(root);
#endif
        QVERIFY(f.ok);
        if (documents_take_it)
            QVERIFY(QFile::remove(f.home + "/Documents"));
        const QString& wd = f.wd;

        session s(f.wd, f.home, f.tmp);
        s.answered_block(QStringLiteral("P07"), 4);
        s.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.w));
        platform::set_ask_handler({});
        platform::set_message_box_handler({});
        // Every box that comes up is answered, whenever it comes: the first as the row says, any
        // other (and one the answer left open) with its last button and noted, so that a box
        // nobody expected fails the row at once instead of waiting for good.
        QRect box_at;
        QRect button_at;
        QStringList problems;
        QPointer<QDialog> answered;
        auto end_with_last_button = [&](QDialog* box) {
            s.seams.now_us += platform::question_guard_us;
            QTest::mouseClick(box->findChildren<QPushButton*>().constLast(), Qt::LeftButton);
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QDialog* box = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    box = d;
            }
            if (!box)
                return;
            const QTextEdit* text = box->findChild<QTextEdit*>();
            const QString shown = text ? text->toPlainText().left(160) : QStringLiteral("(no text)");
            if (problems.size() > 4)
                qFatal("no answer ends the boxes: %s", qPrintable(problems.join(u'\n')));
            if (box == answered) {
                problems << QStringLiteral("still open after its answer: ") + shown;
                end_with_last_button(box);
                return;
            }
            if (!box_at.isEmpty()) {
                problems << QStringLiteral("another box: ") + shown;
                answered = box;
                end_with_last_button(box);
                return;
            }
            answered = box;
            box_at = box->frameGeometry();
            QPushButton* first = box->findChild<QPushButton*>();
            button_at = QRect(first->mapToGlobal(QPoint(0, 0)), first->size());
            if (documents_take_it) {
                s.seams.now_us += platform::question_guard_us;
                QTest::mouseClick(first, Qt::LeftButton);
            } else {
                if (!QFile::remove(wd + "/data-STROOP"))
                    problems << QStringLiteral("the working folder's blocker could not be removed");
                QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
            }
        });
        poll.start(10);
        s.w->writedata();
        poll.stop();

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(!box_at.isEmpty());
        const platform::screen_geometry g = platform::main_screen();
        const QRect screen(g.left, g.top, g.width, g.height);
        QVERIFY2(screen.contains(box_at), qPrintable(QStringLiteral("box %1,%2 %3x%4").arg(box_at.x()).arg(box_at.y())
                                                          .arg(box_at.width()).arg(box_at.height())));
        QVERIFY(box_at.contains(button_at));
        for (const resp_but* answer : s.w->task_disp1->stim_disp1->resp_but) {
            const QRect on_screen(answer->mapToGlobal(QPoint(0, 0)), answer->size());
            QVERIFY2(!box_at.intersects(on_screen), qPrintable(QStringLiteral("box %1,%2 %3x%4, answer %5,%6")
                                                                   .arg(box_at.x()).arg(box_at.y()).arg(box_at.width())
                                                                   .arg(box_at.height()).arg(on_screen.x()).arg(on_screen.y())));
        }
        const QString folder = documents_take_it ? f.home + "/Documents/data-STROOP" : wd + "/data-STROOP";
        QVERIFY(!practice_file_in(folder, QStringLiteral("P07")).isEmpty());
    }

    // The documents folder follows the home folder; without one (or with the root as home) there
    // is no documents fallback, never a "Documents" folder at the root.
    void fallback_folders_follow_the_home_folder_data()
    {
        QTest::addColumn<QString>("home");       // "<unset>", or HOME with "<root>" for a fresh folder
        QTest::addColumn<QString>("documents");  // "<account>" for the account's home folder

        QTest::newRow("HOME set") << "<root>" << "<root>/Documents";
        QTest::newRow("HOME unset") << "<unset>" << "<account>/Documents";
        QTest::newRow("HOME empty") << "" << "<account>/Documents";
        QTest::newRow("HOME is the root") << "/" << "";
    }

    void fallback_folders_follow_the_home_folder()
    {
        QFETCH(QString, home);
        QFETCH(QString, documents);
#if defined(Q_OS_UNIX)
        QTemporaryDir root;
        environment env;
        env.set("HOME", home == "<unset>" ? std::nullopt
                                          : std::optional<QByteArray>(QFile::encodeName(QString(home).replace("<root>", root.path()))));
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("TMPDIR", QFile::encodeName(root.path() + "/tmp"));

        const passwd* account = ::getpwuid(::geteuid());
        const QString account_home = account && account->pw_dir ? QFile::decodeName(account->pw_dir) : QString();
        if (documents.startsWith("<account>") && (account_home.isEmpty() || account_home == "/"))
            documents.clear();
        documents.replace("<root>", root.path()).replace("<account>", account_home);

        QStringList expected;
        if (!documents.isEmpty())
            expected << documents;
        expected << root.path() + "/tmp";
        QCOMPARE(start::results_fallback_dirs(), expected);
#else
        QSKIP("home folders from the environment are a Unix matter");
#endif
    }
};

VANTREL_TEST_MAIN(test_writedata)
#include "test_writedata.moc"

// The real question and message boxes, driven as a participant or a researcher would: keys and
// presses go through the box's window and reach whatever really holds the focus or lies under them.
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QDialog>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace {

// A platform clock that moves 1 µs on every reading, so the box cannot depend on when it reads it.
struct clock_and_screen {
    double now_us = 5'000'000.0;
    platform::screen_geometry screen{0, 0, 1920, 1080};

    // With `real_screen` the box goes on the screen the platform gives.
    explicit clock_and_screen(bool real_screen = false)
    {
        platform::set_clock_source([this] { return now_us += 1.0; });
        if (!real_screen)
            platform::set_main_screen_source([this] { return screen; });
        platform::set_ask_handler({});
        platform::set_message_box_handler({});
    }
    ~clock_and_screen()
    {
        platform::set_clock_source({});
        platform::set_main_screen_source({});
    }
    clock_and_screen(const clock_and_screen&) = delete;
    clock_and_screen& operator=(const clock_and_screen&) = delete;
};

// Runs `act` on the next modal box once it is up, inside the box's own wait.
void when_up(std::function<void(QDialog&)> act)
{
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            act(*box);
    });
}

// A box left up is hidden after a while, so that a fault fails the comparisons instead of
// hanging the run.
class unhang {
public:
    unhang()
    {
        timer_.setInterval(5000);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->hide();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Runs `act` once on every modal box that comes up, with its count from 1, inside the box's own wait.
class on_each_box {
public:
    explicit on_each_box(std::function<void(QDialog&, int)> act) : act_(std::move(act))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || std::any_of(seen_.cbegin(), seen_.cend(), [box](const auto& p) { return p == box; }))
                return;
            seen_ << box;
            act_(*box, static_cast<int>(seen_.size()));
        });
        timer_.start();
    }

    int count() const { return static_cast<int>(seen_.size()); }

private:
    std::function<void(QDialog&, int)> act_;
    QList<QPointer<QDialog>> seen_;
    QTimer timer_;
};

// The box's buttons, left to right, and its text.
QList<QPushButton*> buttons_of(const QDialog& box)
{
    return box.findChildren<QPushButton*>();
}

QString text_of(const QDialog& box)
{
    const auto* t = box.findChild<QTextEdit*>();
    return t ? t->toPlainText() : QString();
}

QPushButton* button(QDialog& box, const QString& text)
{
    for (QAbstractButton* b : buttons_of(box)) {
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

QRect on_screen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// "Tab Space", "Backtab Return", "Alt+D": keys and modifiers as the window would get them.
void type(QWindow* window, const QString& keys)
{
    static const QHash<QString, Qt::Key> named{{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},
                                               {"Space", Qt::Key_Space},   {"Escape", Qt::Key_Escape},
                                               {"Tab", Qt::Key_Tab},       {"Backtab", Qt::Key_Backtab},
                                               {"D", Qt::Key_D}};
    for (const QString& k : keys.split(u' ')) {
        const bool alt = k.startsWith(u"Alt+");
        const QString name = alt ? k.mid(4) : k;
        QVERIFY2(named.contains(name), qPrintable(name));
        QTest::keyClick(window, named[name], alt ? Qt::AltModifier : Qt::NoModifier);
    }
}

// True when the box ended on its own, without the test hiding it.
bool ends_after(QDialog& box, const std::function<void()>& act)
{
    QPointer<QDialog> watched(&box);
    act();
    QCoreApplication::processEvents();
    return !watched || !watched->isVisible();
}

const QStringList try_or_discard{"Try again", "Discard results"};

// A folder path of `length` characters, as deep as the systems allow, with no space to wrap at.
QString long_folder(const QString& start, int length)
{
    QString path = start;
    for (int n = 0; path.size() < length; ++n)
        path += QStringLiteral("/participants-of-group-%1-second-wave-of-the-attention-study").arg(n);
    return path.left(length);
}

// The answers as the main window lays them out on `screen`: the 1000 x 800 page panel centred,
// the answers 900 x 100 at (51, 428) in it, and the margin for a click that misses its answer.
QRect answers_on(const QRect& screen)
{
    const QPoint panel(screen.left() + static_cast<int>(screen.width() * 0.5 - 500),
                       screen.top() + static_cast<int>(screen.height() * 0.5 - 400));
    return QRect(panel + QPoint(51, 428), QSize(900, 100)).adjusted(-50, -50, 50, 50);
}

// The box's text where the working folder of `length` characters refused the file, as the
// program words it: saved in the documents folder, in the temporary folder, or nowhere.
QString long_paths_text(const QString& where, int length)
{
    const QString file = QStringLiteral("/data-STROOP/PRACTICE-STROOP-P07-953.csv");
    const QString wd = long_folder(QStringLiteral("/home/lab/studies"), length);
    const QString documents = long_folder(QStringLiteral("/home/lab/Documents"), length);
    const QString temp = long_folder(QStringLiteral("/tmp/lab"), length);
    QString text = QStringLiteral("The results file could not be saved%1:\n%2 (Not a directory)")
                       .arg(where == "nowhere" ? QString() : QStringLiteral(" where it belongs"), wd + file);
    if (where != "documents")
        text += QStringLiteral("\n%1 (Not a directory)").arg(documents + file);
    if (where == "documents")
        text += QStringLiteral("\n\nIt was saved here instead:\n") + documents + file;
    else if (where == "temporary")
        text += QStringLiteral("\n\nIt was saved here instead:\n") + temp + file;
    else
        text += QStringLiteral("\n%1 (No space left on device)").arg(temp + file)
                + QStringLiteral("\n\nFree some space or fix the folder's permissions, then choose \"Try again\"."
                                 "\n\"Discard results\" gives up this block's results: they will be lost.");
    return text;
}

// A participant's click at `at` on the screen, delivered to whatever window lies there.
void click_on_screen(QPoint at)
{
    QWidget* w = QApplication::widgetAt(at);
    if (w)
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(at));
}

const QString saved_elsewhere = QStringLiteral(
    "The results file could not be saved where it belongs:\n/wd/data-STROOP/PRACTICE-STROOP-P07-953.csv (No such file "
    "or directory)\n\nIt was saved here instead:\n/home/Documents/data-STROOP/PRACTICE-STROOP-P07-953.csv");

}  // namespace

class test_question_box : public QObject {
    Q_OBJECT

private slots:
    // Every key, a close request and a minimise by the system mean "Try again"; no key, Tab and
    // shift+Tab included, reaches "Discard results", whose press alone gives the block up.
    void keys_and_the_system_choose_try_again_data()
    {
        QTest::addColumn<QString>("discard_caption");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("chosen");

        QTest::newRow("Return") << "Discard results" << "Return" << 0;
        QTest::newRow("Enter") << "Discard results" << "Enter" << 0;
        QTest::newRow("Space") << "Discard results" << "Space" << 0;
        QTest::newRow("Escape") << "Discard results" << "Escape" << 0;
        QTest::newRow("Tab Return") << "Discard results" << "Tab Return" << 0;
        QTest::newRow("Tab Space") << "Discard results" << "Tab Space" << 0;
        QTest::newRow("Tab Tab Tab Space") << "Discard results" << "Tab Tab Tab Space" << 0;
        QTest::newRow("Backtab Return") << "Discard results" << "Backtab Return" << 0;
        QTest::newRow("Backtab Space") << "Discard results" << "Backtab Space" << 0;
        QTest::newRow("letter of a mnemonic") << "&Discard results" << "D Escape" << 0;
        QTest::newRow("Alt and a mnemonic") << "&Discard results" << "Alt+D Escape" << 0;
        QTest::newRow("closed") << "Discard results" << "close" << 0;
        QTest::newRow("minimised") << "Discard results" << "minimise" << 0;
        QTest::newRow("Discard pressed") << "Discard results" << "press Discard" << 1;
        QTest::newRow("Try again pressed") << "Discard results" << "press Try" << 0;
    }

    void keys_and_the_system_choose_try_again()
    {
        QFETCH(QString, discard_caption);
        QFETCH(QString, action);
        QFETCH(int, chosen);
        clock_and_screen seams;
        unhang guard;
        QStringList shown;
        bool ended = false;
        int discard_pressed = 0;
        when_up([&](QDialog& box) {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            for (QAbstractButton* b : buttons_of(box))
                shown << b->text();
            connect(buttons_of(box).at(1), &QAbstractButton::pressed, [&] { ++discard_pressed; });
            seams.now_us += platform::question_guard_us;
            ended = ends_after(box, [&] {
                if (action == "close")
                    box.close();
                else if (action == "minimise")
                    box.showMinimized();
                else if (action.startsWith("press "))
                    QTest::mouseClick(buttons_of(box).at(action.endsWith("Discard") ? 1 : 0), Qt::LeftButton);
                else
                    type(box.windowHandle(), action);
            });
        });
        const int answer = platform::ask(nullptr, QStringLiteral("question"), {"Try again", discard_caption});
        QCOMPARE(shown, QStringList({"Try again", discard_caption}));
        QVERIFY2(ended, "the box was still up after the keys, the press or the system's action");
        QCOMPARE(discard_pressed, chosen);
        QCOMPARE(answer, chosen);
    }

    // A press already on its way when the box appears answers nothing: for a second after it
    // appears the box ignores presses on every button.
    void presses_count_only_after_the_guard_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<double>("after_us");
        QTest::addColumn<bool>("answers");

        const double guard = platform::question_guard_us;
        QTest::newRow("Discard at once") << "Discard results" << 0.0 << false;
        QTest::newRow("Discard at the trial rhythm") << "Discard results" << 300'000.0 << false;
        QTest::newRow("Discard just before the end") << "Discard results" << guard - 100.0 << false;
        QTest::newRow("Discard after the guard") << "Discard results" << guard << true;
        QTest::newRow("Try again at once") << "Try again" << 0.0 << false;
        QTest::newRow("Try again after the guard") << "Try again" << guard << true;
    }

    void presses_count_only_after_the_guard()
    {
        QFETCH(QString, pressed);
        QFETCH(double, after_us);
        QFETCH(bool, answers);
        clock_and_screen seams;
        unhang guard;
        bool answered_by_press = false;
        when_up([&](QDialog& box) {
            QPushButton* b = button(box, pressed);
            QVERIFY(b);
            seams.now_us += after_us;
            answered_by_press = ends_after(box, [&] { QTest::mouseClick(b, Qt::LeftButton); });
            if (!answered_by_press)
                QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
        });
        const int answer = platform::ask(nullptr, QStringLiteral("question"), try_or_discard);
        QCOMPARE(answered_by_press, answers);
        QCOMPARE(answer, answers ? int(try_or_discard.indexOf(pressed)) : 0);
    }

    // The box stays clear of the answers where the screen has room; after "Discard results" was
    // pressed, the next box's mouse-only button is somewhere else, even where there is no room;
    // after a safe answer the question comes back where it was.
    void stays_clear_and_off_the_last_press_data()
    {
        QTest::addColumn<QRect>("keep_clear");
        QTest::addColumn<bool>("room");

        QTest::newRow("answers of a 1920 x 1080 screen") << QRect(461, 518, 1000, 200) << true;
        QTest::newRow("room only below") << QRect(0, 0, 1920, 700) << true;
        QTest::newRow("room only above") << QRect(0, 400, 1920, 680) << true;
        QTest::newRow("no room") << QRect(0, 0, 1920, 1080) << false;
    }

    void stays_clear_and_off_the_last_press()
    {
        QFETCH(QRect, keep_clear);
        QFETCH(bool, room);
        clock_and_screen seams;
        unhang guard;
        const QString text = QStringLiteral("The results file could not be saved.\n\nTry again?");
        QList<QRect> boxes;
        QList<QRect> discards;
        auto record_then = [&](bool discard) {
            when_up([&, discard](QDialog& box) {
                boxes << QRect(box.pos(), box.size());
                discards << on_screen(button(box, "Discard results"));
                seams.now_us += platform::question_guard_us;
                if (discard)
                    QTest::mouseClick(button(box, "Discard results"), Qt::LeftButton);
                else
                    QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
            });
        };
        record_then(true);
        QCOMPARE(platform::ask(nullptr, text, try_or_discard, keep_clear), 1);
        record_then(false);
        QCOMPARE(platform::ask(nullptr, text, try_or_discard, keep_clear), 0);
        record_then(false);
        QCOMPARE(platform::ask(nullptr, text, try_or_discard, keep_clear), 0);

        QCOMPARE(boxes.size(), 3);
        const QRect screen(0, 0, 1920, 1080);
        for (const QRect& b : boxes) {
            QVERIFY2(screen.contains(b), qPrintable(QStringLiteral("box at %1,%2").arg(b.x()).arg(b.y())));
            if (room)
                QVERIFY2(!b.intersects(keep_clear), qPrintable(QStringLiteral("box at %1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
        }
        QVERIFY(!discards[0].isEmpty());
        QVERIFY2(!discards[1].intersects(discards[0]),
                 qPrintable(QStringLiteral("both at %1,%2").arg(discards[1].x()).arg(discards[1].y())));
        QCOMPARE(boxes[2], boxes[0]);
    }

    // A question over a main window that the system minimised brings the window back with it.
    void minimised_window_comes_back_with_the_question()
    {
        clock_and_screen seams;
        unhang guard;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        QVERIFY(window.isMinimized());
        bool minimised_under_question = true;
        when_up([&](QDialog& box) {
            minimised_under_question = window.isMinimized();
            QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
        });
        QCOMPARE(platform::ask(&window, QStringLiteral("question"), try_or_discard), 0);
        QVERIFY(!minimised_under_question);
        QVERIFY(!window.isMinimized());
    }

    // The notice of where a results file went is its only record: no key and no close request
    // closes it, however the focus was moved, and its text stays as given.
    void notice_holds_against_keys_and_a_close_data()
    {
        QTest::addColumn<QString>("action");
        for (const char* keys : {"Return", "Enter", "Space", "Escape", "Tab Space", "Tab Return", "Backtab Space",
                                 "Tab Tab Return"})
            QTest::newRow(keys) << keys;
        QTest::newRow("closed") << "close";
    }

    void notice_holds_against_keys_and_a_close()
    {
        QFETCH(QString, action);
        clock_and_screen seams;
        unhang guard;
        QString shown;
        bool ended_by_action = true;
        bool ended_by_press = false;
        on_each_box each([&](QDialog& box, int) {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            shown = text_of(box);
            // Past the guard, so that a key standing for a press would count.
            seams.now_us += platform::question_guard_us;
            ended_by_action = ends_after(box, [&] {
                if (action == "close")
                    box.close();
                else
                    type(box.windowHandle(), action);
            });
            if (!ended_by_action)
                ended_by_press = ends_after(box, [&] { QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton); });
        });
        platform::notice(nullptr, saved_elsewhere);
        QCOMPARE(shown, saved_elsewhere);
        QVERIFY2(!ended_by_action, "the notice closed");
        QVERIFY2(ended_by_press, "a press on OK after the guard did not close the notice");
        QCOMPARE(each.count(), 1);
    }

    // A participant's click on its way when the notice appears closes nothing.
    void notice_ignores_presses_within_the_guard_data()
    {
        QTest::addColumn<double>("after_us");
        QTest::addColumn<bool>("closes");

        const double guard = platform::question_guard_us;
        QTest::newRow("at once") << 0.0 << false;
        QTest::newRow("at the trial rhythm") << 300'000.0 << false;
        QTest::newRow("just before the end") << guard - 100.0 << false;
        QTest::newRow("after the guard") << guard << true;
    }

    void notice_ignores_presses_within_the_guard()
    {
        QFETCH(double, after_us);
        QFETCH(bool, closes);
        clock_and_screen seams;
        unhang guard;
        bool closed_by_first_press = false;
        bool closed_later = false;
        on_each_box each([&](QDialog& box, int) {
            seams.now_us += after_us;
            closed_by_first_press = ends_after(box, [&] { QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton); });
            if (!closed_by_first_press) {
                seams.now_us += platform::question_guard_us;
                closed_later = ends_after(box, [&] { QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton); });
            }
        });
        platform::notice(nullptr, saved_elsewhere);
        QCOMPARE(closed_by_first_press, closes);
        QVERIFY(closes || closed_later);
        QCOMPARE(each.count(), 1);
    }

    // A notice the system minimises comes back, its text unchanged, with the main window if the
    // system minimised that too; only the press on OK ends it.
    void notice_comes_back_when_the_system_takes_it_data()
    {
        QTest::addColumn<bool>("main_window_too");
        QTest::newRow("notice minimised") << false;
        QTest::newRow("main window and notice minimised") << true;
    }

    void notice_comes_back_when_the_system_takes_it()
    {
        QFETCH(bool, main_window_too);
        clock_and_screen seams;
        unhang guard;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList texts;
        bool minimised_under_second = true;
        bool ended_by_press = false;
        on_each_box each([&](QDialog& box, int n) {
            texts << text_of(box);
            if (n == 1) {
                if (main_window_too)
                    window.showMinimized();
                box.showMinimized();
            } else if (n == 2) {
                minimised_under_second = window.isMinimized();
                seams.now_us += platform::question_guard_us;
                ended_by_press = ends_after(box, [&] { QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton); });
            }
        });
        platform::notice(&window, saved_elsewhere);
        QCOMPARE(each.count(), 2);
        QCOMPARE(texts, QStringList({saved_elsewhere, saved_elsewhere}));
        QVERIFY(!minimised_under_second);
        QVERIFY(ended_by_press);
        QVERIFY(!window.isMinimized());
    }

    // Like the question, the notice stays off the answers wherever the screen leaves room.
    void notice_stays_clear_data()
    {
        QTest::addColumn<QRect>("keep_clear");
        QTest::addColumn<bool>("room");

        QTest::newRow("answers of a 1920 x 1080 screen") << QRect(461, 518, 1000, 200) << true;
        QTest::newRow("room only below") << QRect(0, 0, 1920, 700) << true;
        QTest::newRow("room only above") << QRect(0, 400, 1920, 680) << true;
        QTest::newRow("no room") << QRect(0, 0, 1920, 1080) << false;
    }

    void notice_stays_clear()
    {
        QFETCH(QRect, keep_clear);
        QFETCH(bool, room);
        clock_and_screen seams;
        unhang guard;
        QRect placed;
        on_each_box each([&](QDialog& box, int) {
            placed = QRect(box.pos(), box.size());
            seams.now_us += platform::question_guard_us;
            QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton);
        });
        platform::notice(nullptr, saved_elsewhere, keep_clear);
        QCOMPARE(each.count(), 1);
        const QString where = QStringLiteral("notice at %1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height());
        QVERIFY2(QRect(0, 0, 1920, 1080).contains(placed), qPrintable(where));
        if (room)
            QVERIFY2(!placed.intersects(keep_clear), qPrintable(where));
    }

    // Paths of thousands of characters, up to Windows' long paths: the box fits the screen the
    // platform gives (run at 1920 x 1080, 1366 x 768 at 125 %, 1024 x 768 and 800 x 600), its
    // buttons and all of it clear of the answers, its text whole (Ctrl+C copies it). The
    // participant's clicks across the answers after the guard do not answer it; a press on its
    // button does.
    void long_paths_fit_the_screen_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("saved");  // documents, temporary, nowhere (a question)
        for (const int length : {1500, 3000, 32767}) {
            for (const char* saved : {"documents", "temporary", "nowhere"})
                QTest::addRow("%d characters, saved %s", length, saved) << length << QString(saved);
        }
    }

    void long_paths_fit_the_screen()
    {
        QFETCH(int, length);
        QFETCH(QString, saved);
        clock_and_screen seams(true);
        unhang guard;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect answers = answers_on(screen);
        const QRect right_answer = answers.adjusted(550, 50, -50, -50);
        const QString text = long_paths_text(saved, length);
        const bool question = saved == "nowhere";
        QRect placed;
        QString shown;
        QString copied;
        QList<QRect> buttons;
        bool ended_by_stray_clicks = true;
        bool ended_by_press = false;
        on_each_box each([&](QDialog& box, int) {
            placed = box.frameGeometry();
            shown = text_of(box);
            for (const QPushButton* b : buttons_of(box))
                buttons << on_screen(b);
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(box.windowHandle(), Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text();
            seams.now_us += platform::question_guard_us;
            ended_by_stray_clicks = ends_after(box, [&] {
                for (const QPoint at : {right_answer.center(), right_answer.topLeft(), right_answer.bottomRight(),
                                        answers.center(), answers.topLeft() + QPoint(60, 60)})
                    click_on_screen(at);
            });
            if (!ended_by_stray_clicks)
                ended_by_press = ends_after(box, [&] { QTest::mouseClick(buttons_of(box).back(), Qt::LeftButton); });
        });
        if (question)
            QCOMPARE(platform::ask(nullptr, text, try_or_discard, answers), 1);
        else
            platform::notice(nullptr, text, answers);
        QCOMPARE(each.count(), 1);
        const QString where = QStringLiteral("box at %1,%2 %3x%4 on a %5x%6 screen, answers %7,%8 %9x%10")
                                  .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                                  .arg(screen.width()).arg(screen.height())
                                  .arg(answers.x()).arg(answers.y()).arg(answers.width()).arg(answers.height());
        QVERIFY2(screen.contains(placed), qPrintable(where));
        QVERIFY2(!placed.intersects(answers), qPrintable(where));
        QCOMPARE(buttons.size(), question ? 2 : 1);
        for (const QRect& b : buttons)
            QVERIFY2(screen.contains(b) && !b.intersects(answers) && placed.contains(b), qPrintable(where));
        QCOMPARE(shown, text);
        QCOMPARE(copied, text);
        QVERIFY2(!ended_by_stray_clicks, "clicks on the answers answered the box");
        QVERIFY2(ended_by_press, "a press on the box's button after the guard did not answer it");
    }

    // The plain message (the login's) has no guard: a press or key dismisses it, and a minimise by
    // the system dismisses it too instead of leaving it hidden.
    void message_is_dismissed_by_anything_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("press on OK at once") << "press";
        QTest::newRow("Return") << "Return";
        QTest::newRow("Space") << "Space";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("minimised") << "minimise";
    }

    void message_is_dismissed_by_anything()
    {
        QFETCH(QString, action);
        clock_and_screen seams;
        unhang guard;
        bool ended = false;
        when_up([&](QDialog& box) {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            ended = ends_after(box, [&] {
                if (action == "press")
                    QTest::mouseClick(buttons_of(box).at(0), Qt::LeftButton);
                else if (action == "minimise")
                    box.showMinimized();
                else
                    type(box.windowHandle(), action);
            });
        });
        platform::message_box(nullptr, QStringLiteral("The file was saved to the documents folder."));
        QVERIFY(ended);
    }
};

QTEST_MAIN(test_question_box)
#include "test_question_box.moc"

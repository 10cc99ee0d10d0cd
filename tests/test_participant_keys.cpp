// The keyboard serves to type the ID and nothing else: keys pressed anywhere outside the login
// page change nothing the participant sees. Keys go through the window, as the X server's would,
// so they reach whatever widget really holds the focus.
#include "task_flow.h"
#include "test_files.h"

#include "platform/page_panel.h"
#include "platform/progress_bar.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Each key goes to the window rather than a widget, so Qt routes it to whichever widget holds the
// focus at that moment, as real input would.
void type_keys(QWindow* window, const QList<Qt::Key>& keys)
{
    for (Qt::Key k : keys)
        QTest::keyClick(window, k);
}

QList<Qt::Key> parse_keys(const QString& text)
{
    QList<Qt::Key> keys;
    // Tokens are split on single spaces and matched by exact name. A token that is not one of the
    // five names adds nothing, so "Tab Space" gives {Key_Tab, Key_Space}.
    for (const QString& k : text.split(u' ')) {
        if (k == u"Space")
            keys << Qt::Key_Space;
        else if (k == u"Tab")
            keys << Qt::Key_Tab;
        else if (k == u"Return")
            keys << Qt::Key_Return;
        else if (k == u"Enter")
            keys << Qt::Key_Enter;
        else if (k == u"Backtab")
            keys << Qt::Key_Backtab;
    }
    return keys;
}

// What a key could change: the page, the countdown, the block, the ID.
struct visible_state {
    // The index the page panel shows.
    int page;
    // True while countd_tmr is in any mode but off.
    bool counting;
    // True while task_countdown is in any mode but off.
    bool block_clock;
    bool live_shown;
    bool start_shown;
    QString clock_text;
    run_state::Integer countdown;
    run_state::Integer trial;
    QString subid;
    QString instructions;

    // Reads every field from the flow at once, so two snapshots taken around the keys can be
    // compared whole.
    static visible_state of(flow& f)
    {
        start& w = f.w;
        return {w.PagePanel1->value(), f.task.countd_tmr->mode() != platform::timer::off,
                f.task.task_countdown->mode() != platform::timer::off, f.live.isVisible(),
                f.task.Button2->isVisible(), w.clock_disp->text(), w.countdown, w.trial, w.subid,
                w.instruc->instructions_lbl->text()};
    }
    // The defaulted comparison checks every member, so a changed clock text or instructions label
    // counts as a change just as a new page does.
    bool operator==(const visible_state&) const = default;
};

}  // namespace

class test_participant_keys : public QObject {
    Q_OBJECT

    std::unique_ptr<scratch_working_dir> dir_;

    static void activate(start& w)
    {
        w.activateWindow();
        // Keys sent to the window handle reach a focused widget only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void init()
    {
        // Each data row gets its own scratch working folder, and cleanup drops it after the row.
        dir_ = std::make_unique<scratch_working_dir>();
        QVERIFY(dir_->ok());
    }
    void cleanup() { dir_.reset(); }

    void keys_change_nothing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("keys");
        // Seven places times seven key sequences give 49 rows.
        const QStringList places{"instructions page", "task page", "countdown", "running block",
                                 "running block after back and forth", "next instructions page", "final page"};
        const QStringList presses{"Space", "Return", "Enter", "Tab Space", "Tab Tab Space", "Tab Return", "Backtab Space"};
        for (const QString& p : places)
            for (const QString& k : presses)
                QTest::newRow(qPrintable(p + ", " + k)) << p << k;
    }

    // Every way in is taken with real mouse clicks, which is how a button gets the focus.
    void keys_change_nothing()
    {
        QFETCH(QString, where);
        QFETCH(QString, keys);

        flow f;
        start& w = f.w;
        activate(w);
        // The click gives the ID field the focus, so P and 7 land in it; the click on button1 then
        // logs in as "p7".
        QTest::mouseClick(w.login_container1->textfield2, Qt::LeftButton);
        type_keys(w.windowHandle(), {Qt::Key_P, Qt::Key_7});
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
        QCOMPARE(w.subid, QStringLiteral("p7"));

        // Every place except the instructions page starts from the task page.
        if (where != "instructions page")
            f.continue_to_task();
        if (where == "running block after back and forth") {
            // Going back to the instructions and on again takes a real click, so instr_but is the
            // button holding the focus when the keys come.
            QTest::mouseClick(f.task.instr_but, Qt::LeftButton);
            f.continue_to_task();
        }
        if (where == "countdown" || where.startsWith("running block") || where == "next instructions page"
            || where == "final page")
            f.press_start();
        if (where.startsWith("running block") || where == "next instructions page" || where == "final page") {
            // Three countdown ticks start the block, then one correct and one wrong answer each
            // run to the end of their feedback.
            for (int i = 0; i < 3; ++i)
                f.tick_countdown();
            f.press(f.correct_side());
            f.feedback_end();
            f.press(1 - f.correct_side());
            f.feedback_end();
        }
        if (where == "next instructions page")
            f.ticks(30);
        if (where == "final page") {
            // Not practice, with one tick of task time left, so the next clock tick must land on
            // the final page; the check right after proves it did.
            w.whattask = 4;
            w.is_prac = false;
            w.taskcountdown = 1;
            f.tick_clock();
            QCOMPARE(w.PagePanel1->value(), int(start::final_page));
        }

        const visible_state before = visible_state::of(f);
        type_keys(w.windowHandle(), parse_keys(keys));
        QVERIFY(visible_state::of(f) == before);
        // A key must neither ask to quit nor report a failure.
        QVERIFY(f.seams.quits.empty());
        f.verify_no_failure_reported();

        // A running block goes on: the next trial still takes a press.
        if (where.startsWith("running block")) {
            f.press(f.correct_side());
            // The trial advances by exactly one and the task page stays, so the keys left the
            // block able to take presses.
            QCOMPARE(w.trial, before.trial + 1);
            QCOMPARE(w.PagePanel1->value(), int(start::task_page));
        }
    }

    void id_can_be_typed_after_the_empty_id_message_data()
    {
        QTest::addColumn<bool>("by_keyboard");
        QTest::newRow("OK clicked") << false;
        QTest::newRow("OK reached with Tab and pressed with Space") << true;
    }

    void id_can_be_typed_after_the_empty_id_message()
    {
        QFETCH(bool, by_keyboard);

        flow f;
        start& w = f.w;
        login_container& login = *w.login_container1;
        activate(w);
        QTest::mouseClick(login.textfield2, Qt::LeftButton);
        // From the empty field, Tab moves the focus to button1 and Space presses it, giving the
        // same empty-ID message as a click.
        if (by_keyboard)
            type_keys(w.windowHandle(), {Qt::Key_Tab, Qt::Key_Space});
        else
            QTest::mouseClick(login.button1, Qt::LeftButton);
        QCOMPARE(f.seams.messages, QStringList{"Please enter an ID to continue"});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(login.textfield2));

        // Straight on: the keys land in the field, and a Space is part of the ID.
        type_keys(w.windowHandle(), {Qt::Key_A, Qt::Key_Space, Qt::Key_1});
        // The typed Space stays in the field's text rather than pressing a button.
        QCOMPARE(login.textfield2->text(), QStringLiteral("a 1"));
        // Still one message, so no key reached button1.
        QCOMPARE(f.seams.messages.size(), 1);
        QTest::mouseClick(login.button1, Qt::LeftButton);
        QCOMPARE(w.subid, QStringLiteral("a 1"));
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));

        // Once the login page is gone, no key reaches its controls.
        QVERIFY(!QApplication::focusWidget() || QApplication::focusWidget()->isVisible());
    }
};

VANTREL_TEST_MAIN(test_participant_keys)
#include "test_participant_keys.moc"

/*
 * Drives the one main window the way a participant would, for GUI tests. A flow binds test seams
 * and references into the window: its task screen, the live stimulus panel and the instructions
 * page's example panel. Helpers click the login, continue and start buttons. They call the timer
 * handlers directly, so a test steps the countdown, task clock and feedback timer one tick at a
 * time. start_block chains these to reach a trial, and the remaining helpers press options and
 * check timers and reported messages.
 */
#pragma once

#include "test_support.h"

#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/timer.h"
#include "screens/fb.h"
#include "screens/resp_but.h"
#include "screens/instruc_disp.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/login_container.h"

#include <QLineEdit>
#include <QTest>

// The main window with its seams, and the participant's ways through it.
struct flow {
    // Declared before w, so the seams exist before w is bound to start_(); members are initialised
    // in declaration order.
    test_seams seams;
    start& w = start_();
    task_disp& task = *w.task_disp1;
    stim_disp& live = *w.task_disp1->stim_disp1;
    stim_disp& example = *w.instruc->stim_disp1;

    void login(const QString& id = QStringLiteral("P07"))
    {
        w.login_container1->textfield2->setText(id);
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
    }
    void continue_to_task() { QTest::mouseClick(w.instruc->Button1, Qt::LeftButton); }
    void press_start() { QTest::mouseClick(task.Button2, Qt::LeftButton); }
    void tick_countdown() { task.countd_tmr_Action(*task.countd_tmr); }
    void tick_clock() { task.task_countdown_Action(*task.task_countdown); }
    void feedback_end() { task.fb_tmr_Action(*task.fb_tmr); }

    // From the instructions page to the first trial of the block that is set up.
    void start_block()
    {
        continue_to_task();
        press_start();
        // Three countdown ticks are what this helper relies on to reach the first trial.
        for (int i = 0; i < 3; ++i)
            tick_countdown();
    }

    // Side 0 is the left feedback mark; any other side is the right.
    fb_mark* mark(int side) const { return side == 0 ? live.fb1->left_fb : live.fb1->right_fb; }
    // Answer R1 at the current row means side 0; any other answer means side 1.
    int correct_side() const { return w.answer.at(std::size_t(w.counter)) == u"R1" ? 0 : 1; }

    void press(int side) { QTest::mousePress(live.resp_but[std::size_t(side)], Qt::LeftButton); }

    // Delivered the same way as every other press; a disabled option must not take it.
    static void press_locked(QWidget* option)
    {
        QVERIFY(!option->isEnabled());
        QTest::mousePress(option, Qt::LeftButton);
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick_clock();
    }

    bool timers_off() const
    {
        // True only when all three timers are off.
        return task.countd_tmr->mode() == platform::timer::off && task.task_countdown->mode() == platform::timer::off
               && task.fb_tmr->mode() == platform::timer::off;
    }

    // Any reported message fails the test and is printed, one per line.
    void verify_no_failure_reported() { QVERIFY2(seams.messages.isEmpty(), qPrintable(seams.messages.join(u'\n'))); }
};

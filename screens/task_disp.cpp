/*
 * Runs the task page through three timers. The start button prepares the trials and starts
 * countd_tmr, which lowers start::countdown once a second. At zero it shows the trial panel and
 * starts task_countdown, the block clock. Each scored press arms fb_tmr once, in
 * start::process_click, and its 300 ms expiry clears the marks and shows the next trial. When the
 * block clock reaches zero, every timer stops, the results are written, and either the next block
 * is set up or the final page is shown.
 */
#include "screens/task_disp.h"

#include "engine/block_sequence.h"
#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/page_panel.h"
#include "platform/progress_bar.h"
#include "platform/timer.h"
#include "screens/fb.h"
#include "screens/instruc_disp.h"
#include "screens/stim_disp.h"
#include "shell/start.h"

task_disp::task_disp(QWidget* parent, const QString& name, int left, int top)
    : platform::container(parent, name, QRect(left, top, 910, 400))
{
    Button2 = new platform::bevel_button(this, QStringLiteral("Button2"), QRect(461, 323, 300, 50), QStringLiteral("Start the game"));
    Button2->action = [this] { Button2_Action(); };
    instr_but = new platform::bevel_button(this, QStringLiteral("instr_but"), QRect(149, 323, 300, 50),
                                           QStringLiteral("Instruktionen nochmal anzeigen"));
    instr_but->action = [this] { instr_but_Action(); };
    // Operated with the mouse only: no key may start a countdown or leave the page.
    Button2->setFocusPolicy(Qt::NoFocus);
    instr_but->setFocusPolicy(Qt::NoFocus);
    task_countdown = new platform::timer(this, QStringLiteral("task_countdown"), 1000);
    task_countdown->action = [this](platform::timer& t) { task_countdown_Action(t); };
    countd_tmr = new platform::timer(this, QStringLiteral("countd_tmr"), 1000);
    countd_tmr->action = [this](platform::timer& t) { countd_tmr_Action(t); };
    fb_tmr = new platform::timer(this, QStringLiteral("fb_tmr"), 300);
    fb_tmr->action = [this](platform::timer& t) { fb_tmr_Action(t); };
    stim_disp1 = new stim_disp(this, QStringLiteral("stim_disp1"), 6, 2);
    // Both buttons take the look of the instructions page's continue button.
    Button2_Open(*Button2);
    instr_but_Open(*instr_but);
}

void task_disp::Button2_Open(platform::bevel_button& button)
{
    instruc_disp::Button1_Open(button);
}

void task_disp::instr_but_Open(platform::bevel_button& button)
{
    instruc_disp::Button1_Open(button);
}

void task_disp::Button2_Action()
{
    start& w = start_();
    w.score_lbl->setText(QStringLiteral("0"));
    w.clock_disp->setVisible(true);
    Button2->setVisible(false);
    instr_but->setVisible(false);
    // Before the countdown runs, so that it keeps its three seconds.
    w.prepare_trials();
    // Repeats every second until countd_tmr_Action turns it off at zero.
    countd_tmr->set_mode(platform::timer::multiple);
}

void task_disp::instr_but_Action()
{
    start_().PagePanel1->set_value(start::instructions_page);
    redraw_now();
}

void task_disp::countd_tmr_Action(platform::timer&)
{
    start& w = start_();
    // Worked example: the countdown starts at 3 with "3" on display; the first tick gives 2, the
    // second 1, and the third 0, which starts the block.
    w.countdown -= 1;
    if (w.countdown == 2) {
        w.clock_disp->setText(QStringLiteral("2"));
        return;
    }
    if (w.countdown == 1) {
        w.clock_disp->setText(QStringLiteral("1"));
        return;
    }
    // Values other than 2, 1 and 0 leave the display as it is.
    if (w.countdown != 0)
        return;

    w.clock_disp->setVisible(false);
    countd_tmr->set_mode(platform::timer::off);
    stim_disp1->setVisible(true);
    // Practice blocks run 30 ticks of the one-second clock, scored blocks 90; the bar's maximum is
    // set to match, so it empties as the clock runs down.
    w.taskcountdown = w.is_prac ? 30 : 90;
    w.ProgressBar1->set_maximum(w.taskcountdown);
    task_countdown->set_mode(platform::timer::multiple);
    // The feedback panel and both marks start hidden, so the first trial shows no mark left from
    // an earlier block.
    stim_disp1->fb1->set_shown(false);
    stim_disp1->fb1->left_fb->set_shown(false);
    stim_disp1->fb1->right_fb->set_shown(false);
    w.counter = 0;
    w.trial = 0;
    w.score = 0;
    // Must be true before the first trial is shown: stim_disp scores a press only while it is set.
    w.is_task_block = true;
    w.refresh_trial();
}

void task_disp::fb_tmr_Action(platform::timer& sender)
{
    stim_disp1->fb1->left_fb->set_shown(false);
    stim_disp1->fb1->right_fb->set_shown(false);
    // Armed in single mode by process_click, so tick has already set it off; the call also disarms
    // whichever timer backs it.
    sender.set_mode(platform::timer::off);
    // The next trial appears only after the 300 ms feedback time.
    start_().refresh_trial();
}

void task_disp::task_countdown_Action(platform::timer&)
{
    start& w = start_();
    w.taskcountdown -= 1;
    // Worked example: a 90-tick block shows 89, 88 and so on on the bar; the tick that reaches 0
    // ends the block.
    if (w.taskcountdown != 0) {
        w.ProgressBar1->set_value(static_cast<double>(w.taskcountdown));
        return;
    }

    // Every timer stops first, so none fires again for the ended block while its results are
    // written.
    countd_tmr->set_mode(platform::timer::off);
    task_countdown->set_mode(platform::timer::off);
    fb_tmr->set_mode(platform::timer::off);
    w.writedata();
    w.forget_trial_looks();
    w.PagePanel1->set_value(start::instructions_page);
    redraw_now();
    // The countdown and its display go back to 3 for the next block's start press.
    w.countdown = 3;
    w.clock_disp->setText(QStringLiteral("3"));

    const next_block next = choose_next_block(w.is_prac, w.whattask);
    // run_setup sets is_prac from the block member, so it is cleared afterwards: the block after a
    // practice always runs as scored, and with no setup it reuses the current one.
    if (w.is_prac) {
        if (next.setup) {
            w.test_type = next.test_type;
            w.run_setup(*next.setup);
        }
        w.show();
        w.whattask += 1;
        w.is_prac = false;
        return;
    }
    // After a scored block, choose_next_block either ends the battery on the final page or names
    // the next setup, which this branch uses as present.
    if (next.final_page) {
        w.PagePanel1->set_value(start::final_page);
        redraw_now();
        return;
    }
    w.test_type = next.test_type;
    w.run_setup(*next.setup);
    w.show();
}

/*
 * Holds the main window and the battery's shared state, building every page and carrying trial
 * state between the task page, the trial panel and the engine functions. start_ creates the window
 * on first use, and its constructor runs create_controls and then Event_Open, ending full screen
 * on the login page. During a block, refresh_trial shows the trial at counter and stamps the
 * onset, and process_click turns the press into a reaction time and arms the feedback timer.
 * writedata saves each block, asking the researcher to retry or discard when no folder takes the
 * file. run_setup fills a block and its instructions from a setup id.
 */
#include "shell/start.h"

#include "engine/results_file.h"
#include "engine/shuffle.h"
#include "engine/task_tables.h"
#include "engine/trials.h"
#include "platform/bevel_button.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/label.h"
#include "platform/message_box.h"
#include "platform/page_panel.h"
#include "platform/progress_bar.h"
#include "platform/quit.h"
#include "platform/screen.h"
#include "platform/timer.h"
#include "platform/user_folders.h"
#include "screens/fb.h"
#include "screens/instr_lbl.h"
#include "screens/instruc_disp.h"
#include "screens/resp_but.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/brenik_vantrel.h"
#include "shell/login_container.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QPushButton>

start& start_()
{
    // A QPointer becomes null when its window is destroyed, so a later call builds a new window
    // instead of returning a dangling reference.
    static QPointer<start> instance;
    if (!instance)
        instance = new start;
    return *instance;
}

start::start()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      working_folder(QDir::currentPath())
{
    setObjectName(QStringLiteral("start"));
    // Closing the window hides it without deleting it, so the object start_ returns outlives a
    // close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Ostrel"));
    // The designed size; Event_Open replaces it with the main screen's size.
    setFixedSize(1158, 916);
    platform::set_background(this, 0x000000);
    create_controls();
    Event_Open();
}

void start::create_controls()
{
    using platform::align;
    PagePanel1 = new platform::page_panel(this, QStringLiteral("PagePanel1"), QRect(79, 58, 1000, 800), 4);
    // Each page's controls are parented to PagePanel1->page of its page constant, so set_value
    // switches whole pages at once.
    login_container1 = new login_container(PagePanel1->page(login_page), QStringLiteral("login_container1"), 350, 323);
    platform::set_background(login_container1, 0xBFBFBF);
    task_disp1 = new task_disp(PagePanel1->page(task_page), QStringLiteral("task_disp1"), 45, 200);
    // The countdown numeral lies on the task page's panel and stays hidden until the start button
    // is pressed.
    clock_disp = new platform::label(task_disp1, {"clock_disp", QRect(355, 100, 200, 220), QStringLiteral("3"), 0xFFFFFF, align::centre});
    clock_disp->setVisible(false);
    instruc = new instruc_disp(PagePanel1->page(instructions_page), QStringLiteral("instruc"), 8, 37);
    QWidget* task = PagePanel1->page(task_page);
    // The score, the time bar and their captions lie on the task page itself, outside task_disp.
    score_lbl = new platform::label(task, {"score_lbl", QRect(880, 37, 100, 50), QStringLiteral("Untitled"), 0x000000, align::centre, true});
    ProgressBar1 = new platform::progress_bar(task, QStringLiteral("ProgressBar1"), QRect(132, 63, 736, 20), 100, 50);
    score_lbl1 = new platform::label(task, {"score_lbl1", QRect(880, 9, 100, 25), QStringLiteral("Punktzahl"), 0xCACACA, align::centre, true});
    score_lbl2 = new platform::label(task, {"score_lbl2", QRect(20, 46, 100, 39), QStringLiteral("verbleibende Zeit"), 0xCACACA,
                                            align::right, true, true});
    QWidget* final = PagePanel1->page(final_page);
    PushButton1 = new QPushButton(QStringLiteral("OK"), final);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(381, 271, 239, 50);
    PushButton1->setDefault(true);
    // Operated with the mouse only: a key must never end the battery's last page.
    PushButton1->setFocusPolicy(Qt::NoFocus);
    // Run through platform::guarded, as timer actions are.
    connect(PushButton1, &QPushButton::clicked, this, [this] { platform::guarded([this] { PushButton1_Action(); }); });
    Label1 = new platform::label(final, {"Label1", QRect(126, 146, 748, 113), QStringLiteral("Fertig! Klicken Sie ok"), 0xFFFFFF, align::centre});
    QWidget* login = PagePanel1->page(login_page);
    vers = new platform::label(login, {"vers", QRect(0, 775, 300, 25), QStringLiteral("version"), 0x5A5A5A, align::left, true});
    vers1 = new platform::label(login, {"vers1", QRect(0, 755, 300, 25), QStringLiteral("https://vantrel.example.org"), 0x5A5A5A,
                                        align::left, true});
    // An empty label; Event_Open moves it to the screen's top-right corner, where a press quits.
    quitb = new platform::label(this, {"quitb", QRect(1058, 0, 100, 20), QString(), 0x000000, align::left, true});
    quitb->mouse_down = [this](int x, int y) { quitb_MouseDown(x, y); };
}

void start::Event_Open()
{
    // Before anything is shown, the countdown is reset to 3, every timer is stopped and the
    // battery is outside a task block.
    countdown = 3;
    task_disp1->countd_tmr->set_mode(platform::timer::off);
    task_disp1->task_countdown->set_mode(platform::timer::off);
    task_disp1->fb_tmr->set_mode(platform::timer::off);
    is_task_block = false;
    clock_disp->set_text_colour(0xFFFFFF);
    platform::set_font_size(clock_disp, 200);
    platform::set_bold(clock_disp, true);
    score_lbl->set_text_colour(0xFFFFFF);
    platform::set_font_size(score_lbl, 40);
    platform::set_bold(score_lbl, true);
    platform::set_font_size(Label1, 50);
    platform::set_bold(Label1, true);

    // Without a window manager a full-screen request alone does nothing: take the screen's geometry too.
    const platform::screen_geometry screen = platform::main_screen();
    // The screen's size replaces the designed 1158 x 916, and the move places the window on the
    // main screen before it goes full screen.
    setFixedSize(screen.width, screen.height);
    move(screen.left, screen.top);
    showFullScreen();

    quitb->move(screen.width - quitb->width(), screen.top);
    // Worked example: on a 1920 x 1080 screen the 1000 x 800 panel goes to (460, 140).
    const double panel_left = screen.width * 0.5 - PagePanel1->width() * 0.5;
    const double panel_top = screen.height * 0.5 - PagePanel1->height() * 0.5;
    PagePanel1->move(static_cast<int>(panel_left), static_cast<int>(panel_top));  // truncates toward zero
    // The login page's version line reads, for example, Vantrel task, v2.0.0.26.
    vers->setText(QStringLiteral("Vantrel task, v") + App().version_text());
    PagePanel1->set_value(login_page);
    repaint();
}

void start::PushButton1_Action()
{
    // Both quit paths end the program with status 0.
    platform::quit(0);
}

bool start::quitb_MouseDown(int, int)
{
    platform::quit(0);
    return false;
}

QStringList start::results_fallback_dirs()
{
    QStringList dirs;
    const QString documents = platform::documents_folder();
    if (!documents.isEmpty())
        dirs << documents;
    // The temporary folder is always listed, so the list is never empty; the documents folder
    // comes first when there is one.
    dirs << platform::temp_folder();
    return dirs;
}

void start::writedata()
{
    // Every try writes the block as it ended, under the time it ended.
    const QDateTime ended = QDateTime::currentDateTime();
    // Loops until a file is written, a try fails nowhere, or the researcher confirms the discard;
    // each pass lists the fallback folders afresh.
    for (;;) {
        const results_outcome outcome = write_results(*this, ended, working_folder, results_fallback_dirs());
        // Either ending shows the outcome's message once, as a notice, when there is one.
        if (outcome.saved || outcome.failures.isEmpty()) {
            const QString message = outcome.message();
            if (!message.isEmpty())
                platform::notice(this, message, answers_on_screen());
            return;
        }
        // Nothing took the file: the block's results stay in memory until the researcher has made
        // room or mended a folder, or decides to give them up.
        const QString question =
            outcome.message()
            + QStringLiteral("\n\nFree some space or fix the folder's permissions, then choose \"Try again\"."
                             "\n\"Discard results\" gives up this block's results: they will be lost.");
        const QRect answers = answers_on_screen();
        // Answer 0, Try again, goes round the loop and writes again.
        if (platform::ask(this, question, {QStringLiteral("Try again"), QStringLiteral("Discard results")}, answers) == 0)
            continue;
        // A participant's stray click must not be the only thing between the block and its loss.
        const QString confirmation =
            QStringLiteral("This block's results are in no file. If you discard them, they are lost for good."
                           "\n\nDiscard this block's results?");
        // Keep results (0) goes round the loop and tries the write again; only Discard results (1)
        // returns with nothing saved.
        if (platform::ask(this, confirmation, {QStringLiteral("Keep results"), QStringLiteral("Discard results")}, answers) != 0)
            return;
    }
}

QRect start::answers_on_screen() const
{
    // A margin for a click that misses its answer.
    constexpr int margin = 50;
    // An empty rectangle adds nothing to the union. Worked example: options spanning x 100 to 1000
    // and y 300 to 400 on screen give x 50 to 1050 and y 250 to 450.
    QRect answers;
    for (const QWidget* b : task_disp1->stim_disp1->resp_but)
        answers |= QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    return answers.adjusted(-margin, -margin, margin, margin);
}

void start::process_click()
{
    BrenikVantrel& app = App();
    // Worked example: an onset at 5,000,000 µs and a press at 5,432,100 µs give time2 432,100 and
    // time3 432.1 ms.
    app.time2 = platform::microseconds() - app.time1;
    app.time3 = app.time2 / 1000.0;
    score_lbl->setText(QString::number(score));
    complete_response(*this, app.time3);
    // Single mode: fb_tmr fires once after 300 ms, and fb_tmr_Action then shows the next trial.
    task_disp1->fb_tmr->set_mode(platform::timer::single);
}

void start::rand_set()
{
    shuffle_table(*this);
}

void start::refresh_trial()
{
    stim_disp& panel = *task_disp1->stim_disp1;
    // counter indexes every trial table; at() throws std::out_of_range once it has passed a
    // table's end.
    const auto r = static_cast<std::size_t>(counter);

    panel.stimword_lbl->setText(stimword.at(r));
    const ink stim = ink_for_word(stimcolor.at(r));
    panel.stimword_lbl->set_text_colour(stim.colour);
    // An ink with no side leaves the label's alignment as the previous trial set it.
    if (stim.placement == ink::side::left)
        panel.stimword_lbl->set_alignment(platform::align::left);
    else if (stim.placement == ink::side::right)
        panel.stimword_lbl->set_alignment(platform::align::right);
    panel.resp_but[0]->setText(resp1word.at(r));
    panel.resp_but[1]->setText(resp2word.at(r));
    panel.resp_but[0]->set_text_colour(ink_for_word(resp1color.at(r)).colour);
    panel.resp_but[1]->set_text_colour(ink_for_word(resp2color.at(r)).colour);
    // The marks are hidden as drawn state only, so no widget is shown or hidden here.
    panel.fb1->set_shown(false);
    panel.fb1->left_fb->set_shown(false);
    panel.fb1->right_fb->set_shown(false);
    panel.resp_but[0]->setEnabled(true);
    panel.resp_but[1]->setEnabled(true);
    // Onset: everything the participant sees is written; painting follows on the event loop.
    App().time1 = platform::microseconds();
    panel.fb1->left_fb->setText(QString());
    // Each shown trial is logged for as long as the log has room.
    if (log_has_room(*this))
        log_trial_display(*this);
}

void start::prepare_trials()
{
    // Every look the block's trials and feedback can have, in refresh_trial's mapping, so that
    // no first use of a text or font falls inside a trial. The labels keep them for the block;
    // only the options are ever disabled.
    forget_trial_looks();
    stim_disp& panel = *task_disp1->stim_disp1;
    // The marks first: loading their fallback face changes how the other texts are smoothed.
    for (platform::label* mark : {panel.fb1->left_fb, panel.fb1->right_fb}) {
        mark->prepare({QStringLiteral("\u2713"), 0x00FF00, mark->alignment()});
        mark->prepare({QStringLiteral("\u2717"), 0xFF0000, mark->alignment()});
    }
    // The alignment carries over from row to row just as refresh_trial leaves it for an ink with
    // no side, so each prepared look matches what will be shown.
    platform::align stim_alignment = panel.stimword_lbl->alignment();
    for (std::size_t r = 0; r < stimword.size(); ++r) {
        const ink stim = ink_for_word(stimcolor.at(r));
        if (stim.placement == ink::side::left)
            stim_alignment = platform::align::left;
        else if (stim.placement == ink::side::right)
            stim_alignment = platform::align::right;
        panel.stimword_lbl->prepare({stimword.at(r), stim.colour, stim_alignment});
        panel.resp_but[0]->prepare({resp1word.at(r), ink_for_word(resp1color.at(r)).colour, panel.resp_but[0]->alignment(), true});
        panel.resp_but[1]->prepare({resp2word.at(r), ink_for_word(resp2color.at(r)).colour, panel.resp_but[1]->alignment(), true});
    }
}

// Drops the looks kept by every trial label: before a new set is prepared, and after a block ends.
void start::forget_trial_looks()
{
    stim_disp& panel = *task_disp1->stim_disp1;
    const std::initializer_list<platform::label*> labels = {panel.stimword_lbl, panel.resp_but[0], panel.resp_but[1],
                                                            panel.fb1->left_fb, panel.fb1->right_fb};
    for (platform::label* l : labels)
        l->forget_looks();
}

void start::run_setup(block_setup_id id)
{
    const block_member& m = member_for(id);
    const task_contents& task = contents_for(m);
    prepare_block(*this, m);

    // The bar starts full at the block's length; countd_tmr_Action sets the maximum again to 30 or
    // 90 when the block starts.
    ProgressBar1->set_maximum(m.length_s);
    ProgressBar1->set_value(static_cast<double>(m.length_s));
    task_disp1->Button2->setText(m.button2_caption);
    instruc->instructions_lbl->setText(m.practice ? task.practice_text : task.scored_text);
    stim_disp& example = *instruc->stim_disp1;
    example.stimword_lbl->setText(task.example.stimword);
    // Left alignment is set only when the example asks for it; otherwise the example's stimulus
    // keeps the alignment it had.
    if (task.example.stim_align_left)
        example.stimword_lbl->set_alignment(platform::align::left);
    example.stimword_lbl->set_text_colour(task.example.stim_colour);
    example.resp_but[0]->setText(task.example.resp1word);
    example.resp_but[1]->setText(task.example.resp2word);
    example.resp_but[0]->set_text_colour(task.example.resp1_colour);
    example.resp_but[1]->set_text_colour(task.example.resp2_colour);
    for (std::size_t i = 0; i < 3; ++i)
        instruc->instr_lbl[i]->setText(task.example.captions[i]);
    instruc->Button1->setText(m.button1_caption);
    // Set from the member here; task_countdown_Action clears it after the run_setup that follows a
    // practice block.
    is_prac = m.practice;
}

// One entry point for each setup id, each running run_setup for it.
void start::init_doubletrouble() { run_setup(block_setup_id::doubletrouble); }
void start::init_flank() { run_setup(block_setup_id::flank); }
void start::init_simon() { run_setup(block_setup_id::simon); }
void start::init_doubletrouble_prac() { run_setup(block_setup_id::doubletrouble_prac); }
void start::init_flank_prac() { run_setup(block_setup_id::flank_prac); }
void start::init_simon_prac() { run_setup(block_setup_id::simon_prac); }

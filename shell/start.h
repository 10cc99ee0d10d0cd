#pragma once

#include "engine/block_setup.h"
#include "engine/run_state.h"

#include <QWidget>

namespace platform {
class label;
class page_panel;
class progress_bar;
}  // namespace platform
class QPushButton;
class login_container;
class task_disp;
class instruc_disp;

// The main window: the run state, the task methods and every page.
class start : public QWidget, public run_state {
public:
    start();

    // Pages of PagePanel1.
    enum page { login_page = 0, instructions_page = 1, task_page = 2, final_page = 3 };

    platform::page_panel* PagePanel1 = nullptr;
    login_container* login_container1 = nullptr;
    task_disp* task_disp1 = nullptr;
    platform::label* clock_disp = nullptr;
    instruc_disp* instruc = nullptr;
    platform::label* score_lbl = nullptr;
    platform::progress_bar* ProgressBar1 = nullptr;
    platform::label* score_lbl1 = nullptr;
    platform::label* score_lbl2 = nullptr;
    QPushButton* PushButton1 = nullptr;
    platform::label* Label1 = nullptr;
    platform::label* vers = nullptr;
    platform::label* vers1 = nullptr;
    platform::label* quitb = nullptr;

    void PushButton1_Action();
    bool quitb_MouseDown(int x, int y);
    void Event_Open();
    void writedata();
    void process_click();
    void rand_set();
    void refresh_trial();
    void prepare_trials();
    void forget_trial_looks();
    void init_doubletrouble();
    void init_flank();
    void init_simon();
    void init_doubletrouble_prac();
    void init_flank_prac();
    void init_simon_prac();

    // Runs the set-up of one member of the block table.
    void run_setup(block_setup_id id);

    // Where the participant's clicks go on the screen: the live panel's answers.
    QRect answers_on_screen() const;

    // Where a results file goes when the working directory refuses it.
    static QStringList results_fallback_dirs();

    // The working directory as the program found it on start: results go under it even if the
    // folder is removed or the process's directory changes later. Empty when it was not known.
    QString working_folder;

private:
    void create_controls();
};

// The one main window, made on first use. (A function named `start` would hide the
// class's name wherever the type is written, hence the trailing underscore.)
start& start_();

#pragma once

#include "engine/run_state.h"

#include <QString>

struct task_contents;

// The six block set-ups, in the main window's method order.
enum class block_setup_id { doubletrouble, flank, simon, doubletrouble_prac, flank_prac, simon_prac };

// What one set-up writes besides its task's contents.
struct block_member {
    block_setup_id id;
    QString test_type;
    bool practice;
    int length_s;  // block length and the time-left bar's maximum and value
    QString button2_caption;
    QString button1_caption;
};

const block_member& member_for(block_setup_id id);
const task_contents& contents_for(const block_member& m);

// Sizes the trial log, fills the trial table with the task's rows and shuffles it.
// The caller has set `test_type` to the member's code.
void prepare_block(run_state& s, const block_member& m);

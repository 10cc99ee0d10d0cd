#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// One row of a task's trial table, as the block set-ups fill it.
struct task_row {
    QString cond_name;
    QString stimword;
    QString stimcolor;
    QString resp1word;
    QString resp1color;
    QString resp2word;
    QString resp2color;
    QString answer;
};

// The sample trial on the instructions page; colours as 0xRRGGBB.
struct worked_example {
    QString stimword;
    std::uint32_t stim_colour = 0;
    bool stim_align_left = false;  // only the Simon task moves its arrow to the left end
    QString resp1word;
    QString resp2word;
    std::uint32_t resp1_colour = 0;
    std::uint32_t resp2_colour = 0;
    std::array<QString, 3> captions;  // over the stimulus, under the left, under the right option
};

// Everything particular to one task of the battery.
struct task_contents {
    QString code;       // "dt", "fl", "sm"
    QString test_name;  // "STROOP", "FLANKER", "SIMON"
    std::vector<task_row> rows;
    QString practice_text;
    QString scored_text;
    worked_example example;
};

const task_contents& colour_word_task();
const task_contents& flanker_task();
const task_contents& simon_task();

// The task with this code, or nullptr for an unknown code.
const task_contents* task_for_code(const QString& code);

#pragma once

#include "engine/run_state.h"

#include <cstdint>

// How a word of the ink columns shows: a text colour, and for the Simon side words a side.
struct ink {
    enum class side { unchanged, left, right };
    std::uint32_t colour = 0xFFFFFF;
    side placement = side::unchanged;
};

// "ROT", "BLAU", "WHITE", "LINKS", "RECHTS"; throws std::invalid_argument for any other word.
ink ink_for_word(const QString& word);

// Last row of the trial table for a task code: 15, 7 or 15.
run_state::Integer last_row_index(const QString& test_type);

// "R1" for the left option (index 0), "R2" for the right one.
QString response_code(int option_index);

// Whether the trial log still has an entry at `trial`.
bool log_has_room(const run_state& s);

// Copies the display columns of row `counter` into the log at `trial`.
void log_trial_display(run_state& s);

// Scores a press with `code` on the trial on screen and logs accuracy, score and response.
// Returns whether it was the right option.
bool score_response(run_state& s, const QString& code);

// Logs the reaction time, counts the trial and moves to the next row,
// reshuffling the table after its last row.
void complete_response(run_state& s, double reaction_ms);

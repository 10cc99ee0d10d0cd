/*
 * Picks the block that follows the one just ended, either the same task's scored block after
 * practice, or, after a scored block, the practice of task 2 or 3 or else the final page.
 */
#include "engine/block_sequence.h"

next_block choose_next_block(bool ended_was_practice, run_state::Integer whattask)
{
    if (ended_was_practice) {
        switch (whattask) {
        case 1: return {false, QStringLiteral("dt"), block_setup_id::doubletrouble};
        case 2: return {false, QStringLiteral("fl"), block_setup_id::flank};
        case 3: return {false, QStringLiteral("sm"), block_setup_id::simon};
        // After practice, an unknown whattask gives neither a set-up nor the final page.
        default: return {false, QString(), std::nullopt};
        }
    }
    switch (whattask) {
    case 2: return {false, QStringLiteral("fl"), block_setup_id::flank_prac};
    case 3: return {false, QStringLiteral("sm"), block_setup_id::simon_prac};
    default: return {true, QString(), std::nullopt};
    }
}

#pragma once

#include "engine/block_setup.h"

#include <optional>

// What follows the block that has just ended.
struct next_block {
    bool final_page = false;                // the battery is over
    QString test_type;                      // written before the set-up runs
    std::optional<block_setup_id> setup;    // none after the last block
};

// Practice is followed by the same task's scored block, a scored block by the next task's practice.
next_block choose_next_block(bool ended_was_practice, run_state::Integer whattask);

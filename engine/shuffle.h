#pragma once

#include "engine/run_state.h"

#include <random>

// The generator every shuffle draws from; reseeded at each shuffle.
std::mt19937& shared_generator();

// Number of trial-table rows for a task code: 16, 8 or 16; 0 for an unknown code.
run_state::Integer table_rows(const QString& test_type);

// Draws a fresh key 0..100 per row into `randarray` and sorts the whole rows by it.
void shuffle_table(run_state& s);

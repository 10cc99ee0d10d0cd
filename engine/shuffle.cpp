/*
 * Keeps the per-task row counts and reorders the trial table: shuffle_table draws one key per row
 * into randarray, sorts an index permutation by those keys, and moves every column through that
 * permutation so each row's cells stay together. Every draw comes from one generator, reseeded
 * from std::random_device at each shuffle.
 */
#include "engine/shuffle.h"

#include <algorithm>
#include <numeric>

std::mt19937& shared_generator()
{
    // Until the first shuffle it runs from the standard default seed.
    static std::mt19937 generator;
    return generator;
}

run_state::Integer table_rows(const QString& test_type)
{
    if (test_type == QLatin1String("dt"))
        return 16;
    if (test_type == QLatin1String("sm"))
        return 8;
    if (test_type == QLatin1String("fl"))
        return 16;
    return 0;
}

namespace {
template <class T>
void apply_order(std::vector<T>& column, const std::vector<std::size_t>& order)
{
    std::vector<T> sorted;
    sorted.reserve(order.size());
    // Entry k of order names the old row that becomes row k; with order {2, 0, 1}, old row 2 moves
    // to the top.
    for (std::size_t i : order)
        sorted.push_back(std::move(column.at(i)));
    std::move(sorted.begin(), sorted.end(), column.begin());
}
}  // namespace

void shuffle_table(run_state& s)
{
    std::random_device entropy;
    shared_generator().seed(entropy());

    std::uniform_int_distribution<run_state::Integer> key(0, 100);
    const auto rows = static_cast<std::size_t>(table_rows(s.test_type));
    for (std::size_t r = 0; r < rows; ++r)
        s.randarray.at(r) = key(shared_generator());

    // Sort an index permutation so the nine columns move together and rows stay whole.
    std::vector<std::size_t> order(s.randarray.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Keys can repeat, and stable_sort leaves tied rows in their current order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return s.randarray[a] < s.randarray[b]; });

    apply_order(s.randarray, order);
    apply_order(s.cond_name, order);
    apply_order(s.stimword, order);
    apply_order(s.stimcolor, order);
    apply_order(s.resp1word, order);
    apply_order(s.resp1color, order);
    apply_order(s.resp2word, order);
    apply_order(s.resp2color, order);
    apply_order(s.answer, order);
}

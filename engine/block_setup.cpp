/*
 * Maps each block set-up id to its fixed member row and that row's task contents, and readies a
 * run_state for the block. member_for looks the id up in a static table, and contents_for resolves
 * the member's code through task_for_code. prepare_block then sizes the trial log, copies the
 * task's rows into the parallel trial columns and shuffles them. Both lookups throw
 * std::invalid_argument instead of returning a missing entry.
 */
#include "engine/block_setup.h"

#include "engine/shuffle.h"
#include "engine/task_tables.h"

#include <array>
#include <stdexcept>

namespace {
const std::array<block_member, 6>& members()
{
    // Built once, on the first call. Practice rows last 30 s and scored rows 90 s, and their codes
    // match those that choose_next_block writes.
    static const std::array<block_member, 6> table{{
        {block_setup_id::doubletrouble, QStringLiteral("dt"), false, 90, QStringLiteral("Starte Aufgabe"), QStringLiteral("Ich verstehe")},
        {block_setup_id::flank, QStringLiteral("fl"), false, 90, QStringLiteral("Starte Aufgabe"), QStringLiteral("Ich verstehe")},
        {block_setup_id::simon, QStringLiteral("sm"), false, 90, QStringLiteral("Starte Aufgabe"), QStringLiteral("Ich verstehe")},
        {block_setup_id::doubletrouble_prac, QStringLiteral("dt"), true, 30, QStringLiteral("Starte Übungsdurchgänge"), QStringLiteral("Starte Übung")},
        {block_setup_id::flank_prac, QStringLiteral("fl"), true, 30, QStringLiteral("Starte Übungsdurchgänge"), QStringLiteral("Starte Übung")},
        {block_setup_id::simon_prac, QStringLiteral("sm"), true, 30, QStringLiteral("Starte Übung"), QStringLiteral("Starte Übung")},
    }};
    return table;
}

template <class T>
void resize_log(std::vector<T>& column)
{
    // resize keeps entries already below log_size and value-initialises only new ones, so entries
    // written by an earlier block stay in place.
    column.resize(static_cast<std::size_t>(run_state::log_size));
}
}  // namespace

const block_member& member_for(block_setup_id id)
{
    for (const auto& m : members())
        if (m.id == id)
            return m;
    throw std::invalid_argument("unknown block set-up");
}

const task_contents& contents_for(const block_member& m)
{
    const task_contents* task = task_for_code(m.test_type);
    if (!task)
        throw std::invalid_argument("no task for code " + m.test_type.toStdString());
    return *task;
}

void prepare_block(run_state& s, const block_member& m)
{
    resize_log(s.data_displayedword);
    resize_log(s.data_displayedwordcolor);
    resize_log(s.data_firstword);
    resize_log(s.data_firstwordcolor);
    resize_log(s.data_response);
    resize_log(s.data_secondword);
    resize_log(s.data_secondwordcolor);
    resize_log(s.data_trialScore);
    resize_log(s.data_trial_rt);
    resize_log(s.data_trial_acc);
    resize_log(s.data_condition);

    const std::vector<task_row>& rows = contents_for(m).rows;
    const std::size_t n = rows.size();
    // Every trial-table column gets the task's row count n. answer starts with 16 entries, so this
    // can shrink or grow it.
    for (auto* column : {&s.cond_name, &s.stimword, &s.stimcolor, &s.resp1word, &s.resp2word, &s.resp1color,
                         &s.resp2color, &s.answer})
        column->resize(n);
    // randarray gets the same length as the table, though it is not filled here.
    s.randarray.resize(n);

    for (std::size_t r = 0; r < n; ++r) {
        s.cond_name[r] = rows[r].cond_name;
        s.stimword[r] = rows[r].stimword;
        s.stimcolor[r] = rows[r].stimcolor;
        s.resp1word[r] = rows[r].resp1word;
        s.resp1color[r] = rows[r].resp1color;
        s.resp2word[r] = rows[r].resp2word;
        s.resp2color[r] = rows[r].resp2color;
        s.answer[r] = rows[r].answer;
    }

    // Runs only after every column holds the task's rows in table order.
    shuffle_table(s);
}

/*
 * Keeps the bookkeeping of one trial in run_state: log_trial_display copies table row counter into
 * log slot trial, score_response scores and logs the press, and complete_response logs the
 * reaction time and advances both indices. They must run in that order, since complete_response
 * moves trial on while the earlier two write at the current trial.
 */
#include "engine/trials.h"

#include "engine/shuffle.h"

#include <stdexcept>

ink ink_for_word(const QString& word)
{
    if (word == QLatin1String("ROT"))
        return {0xFF0000, ink::side::unchanged};
    if (word == QLatin1String("BLAU"))
        return {0x0000FF, ink::side::unchanged};
    if (word == QLatin1String("WHITE"))
        return {0xFFFFFF, ink::side::unchanged};
    if (word == QLatin1String("LINKS"))
        return {0xFFFFFF, ink::side::left};
    if (word == QLatin1String("RECHTS"))
        return {0xFFFFFF, ink::side::right};
    throw std::invalid_argument("unknown ink word: " + word.toStdString());
}

run_state::Integer last_row_index(const QString& test_type)
{
    // An unknown code gives -1.
    return table_rows(test_type) - 1;
}

QString response_code(int option_index)
{
    // Any index other than 0 yields R2.
    return option_index == 0 ? QStringLiteral("R1") : QStringLiteral("R2");
}

bool log_has_room(const run_state& s)
{
    return s.trial >= 0 && static_cast<std::size_t>(s.trial) < s.data_response.size();
}

void log_trial_display(run_state& s)
{
    const auto r = static_cast<std::size_t>(s.counter);
    const auto i = static_cast<std::size_t>(s.trial);
    s.data_displayedword.at(i) = s.stimword.at(r);
    s.data_displayedwordcolor.at(i) = s.stimcolor.at(r);
    s.data_firstword.at(i) = s.resp1word.at(r);
    s.data_firstwordcolor.at(i) = s.resp1color.at(r);
    s.data_secondword.at(i) = s.resp2word.at(r);
    s.data_secondwordcolor.at(i) = s.resp2color.at(r);
    s.data_condition.at(i) = s.cond_name.at(r);
}

bool score_response(run_state& s, const QString& code)
{
    const auto i = static_cast<std::size_t>(s.trial);
    const bool correct = s.answer.at(static_cast<std::size_t>(s.counter)) == code;
    // The score can go negative: from 0, a wrong press makes it -1, and the log records -1 with
    // accuracy 0.
    s.score += correct ? 1 : -1;
    s.data_trial_acc.at(i) = correct ? 1 : 0;
    s.data_trialScore.at(i) = s.score;
    s.data_response.at(i) = code;
    return correct;
}

void complete_response(run_state& s, double reaction_ms)
{
    s.data_trial_rt.at(static_cast<std::size_t>(s.trial)) = reaction_ms;
    s.trial += 1;
    // For "sm", counter 7 equals 8 - 1, so the table is reshuffled and play restarts at row 0.
    if (s.counter == last_row_index(s.test_type)) {
        shuffle_table(s);
        s.counter = 0;
    } else {
        s.counter += 1;
    }
}

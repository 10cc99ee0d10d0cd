/*
 * Tests the engine without a window: trial-table shuffling, block set-up from the block table,
 * choosing the next block, stepping through responses, scoring and the trial log. The anonymous
 * helpers copy run_state's eight parallel table columns into row tuples. A table can then be
 * compared with a task's rows as a multiset (same rows, any order) or as a vector (same order).
 * fill_unshuffled lays the rows out in task order with every key at -1, outside the 0..100 range a
 * shuffle draws, so verify_keys catches any key a shuffle left untouched. Each data-driven slot
 * gets its rows from the matching _data function through QTest columns.
 */
#include "engine/block_sequence.h"
#include "engine/block_setup.h"
#include "engine/shuffle.h"
#include "engine/task_tables.h"
#include "engine/trials.h"

#include <QTest>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

// Lets block_setup_id be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(block_setup_id)

namespace {

using row_tuple = std::vector<QString>;

// Column order here is the same as in row_of, so a table row and a task row compare equal exactly
// when all eight fields match.
row_tuple row_at(const run_state& s, std::size_t r)
{
    return {s.cond_name.at(r), s.stimword.at(r), s.stimcolor.at(r), s.resp1word.at(r),
            s.resp1color.at(r), s.resp2word.at(r), s.resp2color.at(r), s.answer.at(r)};
}

row_tuple row_of(const task_row& r)
{
    return {r.cond_name, r.stimword, r.stimcolor, r.resp1word, r.resp1color, r.resp2word, r.resp2color, r.answer};
}

// Rows come out in table order, so two equal vectors mean the same order and not just the same
// rows.
std::vector<row_tuple> table_rows_of(const run_state& s)
{
    std::vector<row_tuple> rows;
    for (std::size_t r = 0; r < s.cond_name.size(); ++r)
        rows.push_back(row_at(s, r));
    return rows;
}

// A multiset keeps duplicates, so a table that lost one copy of a row and doubled another still
// compares unequal.
std::multiset<row_tuple> as_multiset(const std::vector<row_tuple>& rows)
{
    return {rows.begin(), rows.end()};
}

std::multiset<row_tuple> task_multiset(const task_contents& task)
{
    std::multiset<row_tuple> rows;
    for (const task_row& r : task.rows)
        rows.insert(row_of(r));
    return rows;
}

// The table as a block set-up fills it, before any shuffle; keys hold a value no draw gives.
void fill_unshuffled(run_state& s, const task_contents& task)
{
    const std::size_t n = task.rows.size();
    for (auto* column : {&s.cond_name, &s.stimword, &s.stimcolor, &s.resp1word, &s.resp1color, &s.resp2word,
                         &s.resp2color, &s.answer})
        column->resize(n);
    // -1 marks each key as not yet drawn.
    s.randarray.assign(n, -1);
    for (std::size_t r = 0; r < n; ++r) {
        const row_tuple t = row_of(task.rows[r]);
        s.cond_name[r] = t[0];
        s.stimword[r] = t[1];
        s.stimcolor[r] = t[2];
        s.resp1word[r] = t[3];
        s.resp1color[r] = t[4];
        s.resp2word[r] = t[5];
        s.resp2color[r] = t[6];
        s.answer[r] = t[7];
    }
}

// Returns the common row count, or the largest size_t when any column's size differs from
// randarray's, so a comparison with the expected count fails.
std::size_t column_sizes_agree(const run_state& s)
{
    const std::size_t n = s.randarray.size();
    for (std::size_t size : {s.cond_name.size(), s.stimword.size(), s.stimcolor.size(), s.resp1word.size(),
                             s.resp1color.size(), s.resp2word.size(), s.resp2color.size(), s.answer.size()})
        if (size != n)
            return static_cast<std::size_t>(-1);
    return n;
}

// Fresh keys, every one drawn from 0..100, in ascending order.
void verify_keys(const run_state& s)
{
    for (std::size_t r = 0; r < s.randarray.size(); ++r) {
        // A key left at -1, or any value outside 0..100, fails here with its row named.
        QVERIFY2(s.randarray[r] >= 0 && s.randarray[r] <= 100,
                 qPrintable(QStringLiteral("key %1 at row %2").arg(s.randarray[r]).arg(r)));
        // Non-decreasing keys mean the rows were sorted by their drawn keys.
        if (r > 0)
            QVERIFY2(s.randarray[r - 1] <= s.randarray[r], qPrintable(QStringLiteral("keys out of order at row %1").arg(r)));
    }
}

// The eleven trial-log columns; the set-up tests expect each to hold 401 entries.
std::vector<std::size_t> log_sizes(const run_state& s)
{
    return {s.data_displayedword.size(), s.data_displayedwordcolor.size(), s.data_firstword.size(),
            s.data_firstwordcolor.size(), s.data_secondword.size(),       s.data_response.size(),
            s.data_secondwordcolor.size(), s.data_trial_acc.size(),       s.data_trial_rt.size(),
            s.data_trialScore.size(),      s.data_condition.size()};
}

// A state that has been through a block set-up of `code`, cursor at the start of a block.
run_state prepared(const QString& code, block_setup_id id)
{
    run_state s;
    s.test_type = code;
    prepare_block(s, member_for(id));
    return s;
}

}  // namespace

class test_engine : public QObject {
    Q_OBJECT

private slots:
    void shuffle_keeps_rows_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("rows");
        // Colour-word and flanker tables hold 16 rows and Simon 8; the test checks each count
        // against task_for_code first.
        QTest::newRow("colour-word") << QStringLiteral("dt") << 16;
        QTest::newRow("flanker") << QStringLiteral("fl") << 16;
        QTest::newRow("simon") << QStringLiteral("sm") << 8;
    }

    void shuffle_keeps_rows()
    {
        QFETCH(QString, code);
        QFETCH(int, rows);
        const task_contents& task = *task_for_code(code);
        QCOMPARE(int(task.rows.size()), rows);

        run_state s;
        s.test_type = code;
        fill_unshuffled(s, task);
        const std::multiset<row_tuple> before = task_multiset(task);
        // Fifty shuffles of the same state, each one starting from the order the previous one
        // left.
        for (int call = 0; call < 50; ++call) {
            // Keys a shuffle leaves alone stay at -1 and fail the range check.
            std::fill(s.randarray.begin(), s.randarray.end(), -1);
            shuffle_table(s);
            QCOMPARE(column_sizes_agree(s), std::size_t(rows));
            verify_keys(s);
            // The same rows with the same multiplicities as the task, in whatever order.
            QVERIFY(as_multiset(table_rows_of(s)) == before);
        }
    }

    // A fixed seed or a biased draw would give the same order again and again, or keep
    // some row from ever coming first, or never draw one end of the key range.
    void shuffle_order_varies_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("colour-word") << QStringLiteral("dt");
        QTest::newRow("flanker") << QStringLiteral("fl");
        QTest::newRow("simon") << QStringLiteral("sm");
    }

    void shuffle_order_varies()
    {
        QFETCH(QString, code);
        const task_contents& task = *task_for_code(code);

        std::set<std::vector<row_tuple>> orders;
        std::set<row_tuple> first_rows;
        bool drew_0 = false;
        bool drew_100 = false;
        // A thousand shuffles, each from a fresh state in task order.
        for (int call = 0; call < 1000; ++call) {
            run_state s;
            s.test_type = code;
            fill_unshuffled(s, task);  // the same start every time
            shuffle_table(s);
            orders.insert(table_rows_of(s));
            first_rows.insert(row_at(s, 0));
            drew_0 = drew_0 || s.randarray.front() == 0;
            // Keys are sorted, so front is the smallest and back the largest; this records whether
            // 0 and 100 were ever drawn.
            drew_100 = drew_100 || s.randarray.back() == 100;
        }
        QVERIFY2(orders.size() > 1, "every call gave the same order");
        // Every row came first at least once; comparing a set with the row count also requires the
        // task's rows to be pairwise distinct.
        QCOMPARE(first_rows.size(), task.rows.size());
        QVERIFY(drew_0);
        QVERIFY(drew_100);
    }

    void prepare_block_data()
    {
        QTest::addColumn<block_setup_id>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("practice");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("button2");
        QTest::addColumn<QString>("button1");
        const QString start_task = QStringLiteral("Starte Aufgabe");
        const QString understand = QStringLiteral("Ich verstehe");
        const QString practice_runs = QStringLiteral("Starte Übungsdurchgänge");
        const QString practice = QStringLiteral("Starte Übung");
        // Scored blocks run for 90 and practice blocks for 30; Simon practice is the one member
        // whose two captions are the same.
        QTest::newRow("init_doubletrouble") << block_setup_id::doubletrouble << "dt" << 16 << false << 90 << start_task << understand;
        QTest::newRow("init_flank") << block_setup_id::flank << "fl" << 16 << false << 90 << start_task << understand;
        QTest::newRow("init_simon") << block_setup_id::simon << "sm" << 8 << false << 90 << start_task << understand;
        QTest::newRow("init_doubletrouble_prac") << block_setup_id::doubletrouble_prac << "dt" << 16 << true << 30 << practice_runs << practice;
        QTest::newRow("init_flank_prac") << block_setup_id::flank_prac << "fl" << 16 << true << 30 << practice_runs << practice;
        QTest::newRow("init_simon_prac") << block_setup_id::simon_prac << "sm" << 8 << true << 30 << practice << practice;
    }

    void prepare_block()
    {
        QFETCH(block_setup_id, id);
        QFETCH(QString, code);
        QFETCH(int, rows);
        QFETCH(bool, practice);
        QFETCH(int, length);
        QFETCH(QString, button2);
        QFETCH(QString, button1);

        const block_member& m = member_for(id);
        QCOMPARE(m.id, id);
        QCOMPARE(m.test_type, code);
        QCOMPARE(m.practice, practice);
        QCOMPARE(m.length_s, length);
        QCOMPARE(m.button2_caption, button2);
        QCOMPARE(m.button1_caption, button1);
        QCOMPARE(contents_for(m).code, code);

        // A state in the middle of a battery: a block has run and logged trials.
        run_state s;
        s.test_type = code;
        s.subid = QStringLiteral("P07");
        s.countdown = 3;
        s.taskcountdown = 17;
        s.trial = 42;
        s.counter = 5;
        s.score = -4;
        s.whattask = 3;
        s.cb = 0;
        s.is_task_block = true;
        // The logs start at mismatched sizes, 401 and 120 with the rest empty; after set-up all
        // eleven must hold 401 entries.
        s.data_response.assign(401, QStringLiteral("R1"));
        s.data_trial_rt.assign(120, 812.5);

        ::prepare_block(s, m);

        for (std::size_t size : log_sizes(s))
            QCOMPARE(size, std::size_t(401));
        // The table takes the member's row count and holds exactly that task's rows.
        QCOMPARE(column_sizes_agree(s), std::size_t(rows));
        verify_keys(s);
        QVERIFY(as_multiset(table_rows_of(s)) == task_multiset(contents_for(m)));

        // Ids, counters, cursor, score and task position survive the set-up unchanged.
        QCOMPARE(s.test_type, code);
        QCOMPARE(s.subid, QStringLiteral("P07"));
        QCOMPARE(s.countdown, 3);
        QCOMPARE(s.taskcountdown, 17);
        QCOMPARE(s.trial, 42);
        QCOMPARE(s.counter, 5);
        QCOMPARE(s.score, -4);
        QCOMPARE(s.whattask, 3);
        QCOMPARE(s.cb, 0);
        QCOMPARE(s.is_task_block, true);
    }

    // The Simon practice follows the flanker scored block: no flanker row may survive.
    void simon_after_flanker_shrinks_table()
    {
        // A 16-row flanker table first, then the 8-row Simon practice on the same state.
        run_state s = prepared(QStringLiteral("fl"), block_setup_id::flank);
        QCOMPARE(column_sizes_agree(s), std::size_t(16));

        s.test_type = QStringLiteral("sm");
        ::prepare_block(s, member_for(block_setup_id::simon_prac));
        // Eight rows and only Simon rows: no flanker row from positions 8..15 may remain.
        QCOMPARE(column_sizes_agree(s), std::size_t(8));
        QVERIFY(as_multiset(table_rows_of(s)) == task_multiset(simon_task()));
        for (std::size_t size : log_sizes(s))
            QCOMPARE(size, std::size_t(401));
    }

    void unknown_member_code_throws()
    {
        // Built by hand with code xx, which no task has, so contents_for must throw instead of
        // returning a table.
        const block_member bogus{block_setup_id::doubletrouble, QStringLiteral("xx"), true, 30, QString(), QString()};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, contents_for(bogus));
    }

    void ink_for_word_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("side");
        const int unchanged = int(ink::side::unchanged);
        // Colour words give their own colour and no side; the side words LINKS and RECHTS are
        // white and placed left or right.
        QTest::newRow("ROT") << "ROT" << 0xFF0000u << unchanged;
        QTest::newRow("BLAU") << "BLAU" << 0x0000FFu << unchanged;
        QTest::newRow("WHITE") << "WHITE" << 0xFFFFFFu << unchanged;
        QTest::newRow("LINKS") << "LINKS" << 0xFFFFFFu << int(ink::side::left);
        QTest::newRow("RECHTS") << "RECHTS" << 0xFFFFFFu << int(ink::side::right);
    }

    void ink_for_word()
    {
        QFETCH(QString, word);
        QFETCH(uint, colour);
        QFETCH(int, side);
        const ink i = ::ink_for_word(word);
        QCOMPARE(uint(i.colour), colour);
        QCOMPARE(int(i.placement), side);
    }

    void ink_for_unknown_word_throws_data()
    {
        QTest::addColumn<QString>("word");
        // Matching is exact: case, trailing blanks and English words are all refused, as is the
        // empty string.
        QTest::newRow("empty") << QString();
        QTest::newRow("lower case") << "rot";
        QTest::newRow("English") << "BLUE";
        QTest::newRow("trailing blank") << "BLAU ";
        QTest::newRow("initial label text") << "RED";
    }

    void ink_for_unknown_word_throws()
    {
        QFETCH(QString, word);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ::ink_for_word(word));
    }

    // The battery's six block ends, in order.
    void choose_next_block_data()
    {
        QTest::addColumn<bool>("ended_practice");
        QTest::addColumn<qint64>("whattask");
        QTest::addColumn<bool>("final_page");
        QTest::addColumn<QString>("test_type");
        QTest::addColumn<int>("setup");  // -1: none
        // Each row gives whether the block that ended was practice and the whattask value passed
        // in. A practice end leads to the same task's scored block, a scored end to the next
        // task's practice, and the last end to the final page.
        QTest::newRow("1 colour-word practice") << true << qint64(1) << false << "dt" << int(block_setup_id::doubletrouble);
        QTest::newRow("2 colour-word scored") << false << qint64(2) << false << "fl" << int(block_setup_id::flank_prac);
        QTest::newRow("3 flanker practice") << true << qint64(2) << false << "fl" << int(block_setup_id::flank);
        QTest::newRow("4 flanker scored") << false << qint64(3) << false << "sm" << int(block_setup_id::simon_prac);
        QTest::newRow("5 simon practice") << true << qint64(3) << false << "sm" << int(block_setup_id::simon);
        QTest::newRow("6 simon scored") << false << qint64(4) << true << QString() << -1;
    }

    void choose_next_block()
    {
        QFETCH(bool, ended_practice);
        QFETCH(qint64, whattask);
        QFETCH(bool, final_page);
        QFETCH(QString, test_type);
        QFETCH(int, setup);

        const next_block next = ::choose_next_block(ended_practice, whattask);
        QCOMPARE(next.final_page, final_page);
        // A set-up is expected exactly when the setup column is not -1.
        QCOMPARE(next.setup.has_value(), setup >= 0);
        if (setup >= 0) {
            QCOMPARE(int(*next.setup), setup);
            QCOMPARE(next.test_type, test_type);
            // The set-up's own task is the one the caller announces.
            QCOMPARE(member_for(*next.setup).test_type, test_type);
        }
    }

    void complete_response_walks_passes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<block_setup_id>("id");
        QTest::addColumn<int>("last_row");
        QTest::newRow("colour-word") << QStringLiteral("dt") << block_setup_id::doubletrouble << 15;
        QTest::newRow("flanker") << QStringLiteral("fl") << block_setup_id::flank_prac << 15;
        QTest::newRow("simon") << QStringLiteral("sm") << block_setup_id::simon_prac << 7;
    }

    void complete_response_walks_passes()
    {
        QFETCH(QString, code);
        QFETCH(block_setup_id, id);
        QFETCH(int, last_row);
        // last_row_index is one less than the row count: 15 for 16 rows, 7 for 8.
        QCOMPARE(last_row_index(code), last_row);

        run_state s = prepared(code, id);
        const std::multiset<row_tuple> rows = as_multiset(table_rows_of(s));
        // Three full passes over the table, e.g. 3 * 16 = 48 responses for colour-word.
        const int passes = 3;
        const int responses = passes * (last_row + 1);
        for (int k = 0; k < responses; ++k) {
            const run_state::Integer counter_before = s.counter;
            QCOMPARE(s.trial, k);
            // counter walks 0..last_row and wraps while trial keeps counting: with 16 rows,
            // response 17 sits at counter 17 % 16 = 1.
            QCOMPARE(counter_before, k % (last_row + 1));

            // A reshuffle draws fresh keys over these marks; without one they stay.
            std::fill(s.randarray.begin(), s.randarray.end(), -1);
            const std::vector<row_tuple> order_before = table_rows_of(s);
            // A distinct reaction time per response, e.g. 305.125 for response 5, so each log
            // entry can be matched to its trial.
            const double rt = 300.0 + k + 0.125;

            complete_response(s, rt);

            QCOMPARE(s.data_trial_rt.at(std::size_t(k)), rt);
            QCOMPARE(s.trial, k + 1);
            // A key other than -1 at the front means a shuffle drew new keys.
            const bool reshuffled = s.randarray.front() != -1;
            // After the last row, the table is reshuffled and counter returns to 0. After any
            // other row, the order and keys stay and counter advances by one.
            if (counter_before == last_row) {
                QVERIFY2(reshuffled, qPrintable(QStringLiteral("no reshuffle after row %1").arg(last_row)));
                QCOMPARE(s.counter, 0);
                verify_keys(s);
                QVERIFY(as_multiset(table_rows_of(s)) == rows);
            } else {
                QVERIFY2(!reshuffled, qPrintable(QStringLiteral("reshuffled after row %1").arg(counter_before)));
                QCOMPARE(s.counter, counter_before + 1);
                QVERIFY(table_rows_of(s) == order_before);
            }
        }
        // After whole passes, counter is back at 0 and trial equals the number of responses.
        QCOMPARE(s.trial, responses);
        QCOMPARE(s.counter, 0);
    }

    void score_response_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<qint64>("score_before");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<qint64>("score_after");
        // A correct press adds one and a wrong press takes one away, with no floor at zero: -1
        // wrong gives -2.
        QTest::newRow("left right") << "R1" << "R1" << qint64(0) << true << qint64(1);
        QTest::newRow("left wrong") << "R2" << "R1" << qint64(0) << false << qint64(-1);
        QTest::newRow("right right") << "R2" << "R2" << qint64(4) << true << qint64(5);
        QTest::newRow("right wrong") << "R1" << "R2" << qint64(4) << false << qint64(3);
        QTest::newRow("wrong again below zero") << "R1" << "R2" << qint64(-1) << false << qint64(-2);
        QTest::newRow("right from below zero") << "R2" << "R2" << qint64(-3) << true << qint64(-2);
    }

    void score_response()
    {
        QFETCH(QString, answer);
        QFETCH(QString, pressed);
        QFETCH(qint64, score_before);
        QFETCH(bool, correct);
        QFETCH(qint64, score_after);

        run_state s = prepared(QStringLiteral("dt"), block_setup_id::doubletrouble);
        // counter selects table row 6 as the current row and trial selects log entry 9.
        s.counter = 6;
        s.trial = 9;
        s.score = score_before;
        // Every other row gets the opposite answer, so scoring against the wrong row would flip
        // the result.
        for (std::size_t r = 0; r < s.answer.size(); ++r)
            s.answer[r] = r == 6 ? answer : (answer == u"R1" ? QStringLiteral("R2") : QStringLiteral("R1"));

        QCOMPARE(::score_response(s, pressed), correct);
        QCOMPARE(s.score, score_after);
        QCOMPARE(s.data_trial_acc.at(9), correct ? 1 : 0);
        QCOMPARE(s.data_trialScore.at(9), score_after);
        QCOMPARE(s.data_response.at(9), pressed);
        // Neighbouring entries and the cursor stay as they were.
        QCOMPARE(s.data_response.at(8), QString());
        QCOMPARE(s.data_response.at(10), QString());
        QCOMPARE(s.trial, 9);
        QCOMPARE(s.counter, 6);
    }

    void response_codes()
    {
        // Side 0 gives R1 and side 1 gives R2, the codes the answer column holds.
        QCOMPARE(response_code(0), QStringLiteral("R1"));
        QCOMPARE(response_code(1), QStringLiteral("R2"));
    }

    void log_room_and_display()
    {
        run_state s = prepared(QStringLiteral("sm"), block_setup_id::simon);
        // 400 is the last index with room in logs of 401 entries.
        s.trial = 400;
        QVERIFY(log_has_room(s));
        s.counter = 7;
        log_trial_display(s);
        QCOMPARE(s.data_displayedword.at(400), s.stimword.at(7));
        QCOMPARE(s.data_displayedwordcolor.at(400), s.stimcolor.at(7));
        QCOMPARE(s.data_firstword.at(400), s.resp1word.at(7));
        QCOMPARE(s.data_firstwordcolor.at(400), s.resp1color.at(7));
        QCOMPARE(s.data_secondword.at(400), s.resp2word.at(7));
        QCOMPARE(s.data_secondwordcolor.at(400), s.resp2color.at(7));
        QCOMPARE(s.data_condition.at(400), s.cond_name.at(7));

        // One past the end has no room, and neither does a negative trial.
        s.trial = 401;
        QVERIFY(!log_has_room(s));
        s.trial = -1;
        QVERIFY(!log_has_room(s));
        // A state never set up has empty logs, so no index has room.
        run_state before_setup;
        QVERIFY(!log_has_room(before_setup));
    }
};

// Runs the slots with a core application instead of a GUI application, since no test here needs a
// window.
QTEST_GUILESS_MAIN(test_engine)
#include "test_engine.moc"

/*
 * Tests that drive the task pages through a `flow` harness and its fake clock (`f.seams.now_us`):
 * login, continue to the task page, start press, countdown ticks, option presses, feedback end and
 * block-clock ticks. After each step they check run_state, the labels, the timers and the results
 * files the block writes. The helpers turn run_state's parallel column vectors into rows, match
 * the logged display columns against a row, and read the CSV results. Other helpers render a label
 * and compare it, pixel for pixel, with a plain QLabel drawing the same text. Each test gets an
 * empty scratch working directory from init(), so one test's results files never reach another's
 * file checks.
 */
#include "task_flow.h"
#include "test_files.h"

#include "engine/task_tables.h"
#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/page_panel.h"
#include "platform/styling.h"
#include "platform/progress_bar.h"
#include "platform/timer.h"
#include "screens/fb.h"
#include "screens/instr_lbl.h"
#include "screens/instruc_disp.h"
#include "screens/resp_but.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/login_container.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

// Lets block_setup_id be a column type for QTest::addColumn and QFETCH; without it the data-driven
// block tests do not compile.
Q_DECLARE_METATYPE(block_setup_id)

namespace {

// The texts a feedback mark shows after a right and after a wrong answer; the tests compare mark
// texts against these two.
const QString check_mark = QStringLiteral("\u2713");
const QString cross_mark = QStringLiteral("\u2717");

using row_tuple = std::vector<QString>;

// Gathers row r's eight columns in a fixed order: condition, stimulus word, stimulus colour, left
// word, left colour, right word, right colour, answer. Indices 0 to 6 are the ones the log
// records, and 7 is the answer. vector::at throws if r is past a column's end.
row_tuple row_at(const run_state& s, run_state::Integer r)
{
    const auto i = static_cast<std::size_t>(r);
    return {s.cond_name.at(i), s.stimword.at(i), s.stimcolor.at(i), s.resp1word.at(i),
            s.resp1color.at(i), s.resp2word.at(i), s.resp2color.at(i), s.answer.at(i)};
}

// The whole table in its current order, with the row count taken from cond_name. Comparing two
// results shows whether anything reordered the rows between them.
std::vector<row_tuple> table_of(const run_state& s)
{
    std::vector<row_tuple> rows;
    for (std::size_t r = 0; r < s.cond_name.size(); ++r)
        rows.push_back(row_at(s, run_state::Integer(r)));
    return rows;
}

// The same rows with their order dropped and duplicates kept. A reshuffle that only permutes rows
// compares equal to the table before it.
std::multiset<row_tuple> rows_of(const run_state& s)
{
    const std::vector<row_tuple> t = table_of(s);
    return {t.begin(), t.end()};
}

// Sizes of the eleven per-trial log vectors, for checks that every log keeps the same fixed
// length.
std::vector<std::size_t> log_sizes(const run_state& s)
{
    return {s.data_displayedword.size(), s.data_displayedwordcolor.size(), s.data_firstword.size(),
            s.data_firstwordcolor.size(), s.data_secondword.size(),       s.data_response.size(),
            s.data_secondwordcolor.size(), s.data_trial_acc.size(),       s.data_trial_rt.size(),
            s.data_trialScore.size(),      s.data_condition.size()};
}

// The seven display columns logged at `index` are those of `row`.
void verify_logged_display(const run_state& s, run_state::Integer index, const row_tuple& row)
{
    // The log vectors are ordered differently from row_tuple, so this spells out the mapping; the
    // answer column (row[7]) is not compared. A failing QCOMPARE returns from this helper only.
    const auto i = static_cast<std::size_t>(index);
    QCOMPARE(s.data_condition.at(i), row[0]);
    QCOMPARE(s.data_displayedword.at(i), row[1]);
    QCOMPARE(s.data_displayedwordcolor.at(i), row[2]);
    QCOMPARE(s.data_firstword.at(i), row[3]);
    QCOMPARE(s.data_firstwordcolor.at(i), row[4]);
    QCOMPARE(s.data_secondword.at(i), row[5]);
    QCOMPARE(s.data_secondwordcolor.at(i), row[6]);
}

// A results file split into rows of fields; the files' fields here hold no commas or quotes.
QList<QStringList> read_rows(const QString& path)
{
    // A file that cannot be opened gives an empty list, so a missing file shows up as zero rows.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    // Lines are split on CRLF, and SkipEmptyParts drops the empty piece after the final line end.
    // For example, "A,B\r\n1,2\r\n" gives [[A,B],[1,2]].
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u',');
    return rows;
}

// The one file in `folder` whose name is `head` + ID + "-" + time + ".csv".
QString single_file(const QString& folder, const QString& head, const QString& id)
{
    // Head and ID are escaped so their '-' or '.' match literally, and the time part must be 3 to
    // 6 digits. Because of the ^ anchor, head "STROOP-" cannot match
    // "PRACTICE-STROOP-P07-1234.csv", although both kinds of file land in the same folder.
    const QRegularExpression name(QStringLiteral("^%1%2-\\d{3,6}\\.csv$")
                                      .arg(QRegularExpression::escape(head), QRegularExpression::escape(id)));
    QStringList matches;
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        if (name.match(entry).hasMatch())
            matches << entry;
    // Both no match and two or more matches give an empty path, so callers catch a missing file
    // and a doubled write with one isEmpty check.
    if (matches.size() != 1)
        return {};
    return QDir(folder).filePath(matches.front());
}

// The task page as the continue button leaves it.
void verify_ready(flow& f, const QString& start_caption)
{
    // Checks the task page as it must be before the start press: start and back buttons shown,
    // live panel and clock hidden, score zero, no timer running.
    start& w = f.w;
    QCOMPARE(w.PagePanel1->value(), int(start::task_page));
    QVERIFY(f.task.isVisible());
    QVERIFY(f.task.Button2->isVisible());
    QCOMPARE(f.task.Button2->text(), start_caption);
    QVERIFY(f.task.instr_but->isVisible());
    QVERIFY(!f.live.isVisible());
    QVERIFY(!w.clock_disp->isVisible());
    // The hidden clock already reads 3, and countdown is 3, ready for the next start press.
    QCOMPARE(w.clock_disp->text(), QStringLiteral("3"));
    QCOMPARE(w.countdown, 3);
    QVERIFY(w.score_lbl->isVisible());
    QCOMPARE(w.score_lbl->text(), QStringLiteral("0"));
    QVERIFY(f.timers_off());
}

// What the participant must see for a word of a colour column: the ink, and where the Simon
// task's arrow sits. Written out here rather than taken from the engine's mapping.
struct expected_ink {
    // Ink as 0xRRGGBB, compared with what the label draws.
    std::uint32_t colour;
    // The horizontal side only; the vertical alignment is kept from the label.
    Qt::Alignment side;
};
// Colour words give their own ink, centred. The Simon words give white ink on their side, so
// "RECHTS" gives white, right-aligned. Any other word, such as "WHITE" in a Simon option's colour
// column, gives white and centred.
expected_ink expected_for(const QString& word)
{
    if (word == u"ROT")
        return {0xFF0000, Qt::AlignHCenter};
    if (word == u"BLAU")
        return {0x0000FF, Qt::AlignHCenter};
    if (word == u"LINKS")
        return {0xFFFFFF, Qt::AlignLeft};
    if (word == u"RECHTS")
        return {0xFFFFFF, Qt::AlignRight};
    return {0xFFFFFF, Qt::AlignHCenter};
}

// What the label puts on the screen over the window's background.
QImage on_screen(QWidget& l)
{
    // The image is sized in device pixels: a 400x100 label at ratio 1.5 gives 600x150. Setting the
    // ratio on the image makes render() draw at that scale across the whole image.
    const qreal ratio = l.devicePixelRatioF();
    QImage shown((QSizeF(l.size()) * ratio).toSize(), QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    // Filled with the window's background first, so pixels the widget leaves unpainted show what
    // the window shows behind it. Both sides of a comparison get the same fill.
    shown.fill(l.window()->palette().color(QPalette::Window));
    l.render(&shown);
    return shown;
}

// The label as Qt's own label draws `text` in `colour` and `side`, with the label's font, style,
// background and size: no layer of ours involved.
QImage drawn_plainly(const platform::label& l, const QString& text, std::uint32_t colour, Qt::Alignment side, bool enabled)
{
    // A throwaway QLabel with the same parent and geometry, so it gets the same device pixel ratio
    // and inherited settings as the label under test. It is destroyed when the function returns.
    QLabel plain(l.parentWidget());
    plain.setGeometry(l.geometry());
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(l.wordWrap());
    plain.setFont(l.font());
    plain.setStyle(l.style());
    plain.setPalette(l.palette());
    // The ink goes through the same platform helper the program uses, so only the label's own
    // layers differ between the two images.
    platform::set_text_colour(&plain, colour);
    plain.setAutoFillBackground(l.autoFillBackground());
    // The horizontal part comes from `side` and the vertical part from the label's QLabel
    // alignment. The call is qualified because platform::label's own alignment() returns a
    // platform::align value.
    plain.setAlignment(side | (l.QLabel::alignment() & Qt::AlignVertical_Mask));
    plain.setText(text);
    // Disabling makes Qt draw its locked look, which the locked options are compared against.
    plain.setEnabled(enabled);
    return on_screen(plain);
}

// The label shows a prepared look, copied from its layers, with the pixels of `expected`.
void verify_look(const platform::label& l, const QImage& expected, const QByteArray& where)
{
    // The look must come from prepared layers, or a freshly drawn look could pass the pixel check.
    QVERIFY2(l.layers_ready(), where.constData());
    // on_screen takes a non-const widget, hence the cast.
    const QImage shown = on_screen(const_cast<platform::label&>(l));
    QVERIFY2(shown.size() == expected.size(), where.constData());
    int differing = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // Every differing pixel is counted rather than stopping at the first, so the failure
            // message gives the extent.
            differing += shown.pixel(x, y) != expected.pixel(x, y);
            // Collects the expected image's colours for the check below.
            colours.insert(expected.pixel(x, y));
        }
    QVERIFY2(differing == 0, (where + ": " + QByteArray::number(differing) + " pixels differ").constData());
    // An expected image of one colour means nothing was drawn, and matching it would prove
    // nothing.
    QVERIFY2(colours.size() > 1, (where + ": nothing drawn").constData());
}

// The six blocks, one data row each: the task's code and its set-up.
void every_block()
{
    // Shared data for the per-block look tests. The code column becomes test_type before
    // run_setup(id) builds that block's table.
    QTest::addColumn<QString>("code");
    QTest::addColumn<block_setup_id>("id");
    QTest::newRow("colour-word practice") << "dt" << block_setup_id::doubletrouble_prac;
    QTest::newRow("colour-word scored") << "dt" << block_setup_id::doubletrouble;
    QTest::newRow("flanker practice") << "fl" << block_setup_id::flank_prac;
    QTest::newRow("flanker scored") << "fl" << block_setup_id::flank;
    QTest::newRow("simon practice") << "sm" << block_setup_id::simon_prac;
    QTest::newRow("simon scored") << "sm" << block_setup_id::simon;
}

}  // namespace

// Drives the task flow through the harness; dir_ holds the scratch working directory for the test
// that is running.
class test_task_flow : public QObject {
    Q_OBJECT

    std::unique_ptr<scratch_working_dir> dir_;

private slots:
    // Results files land under the working directory; give each test an empty one.
    void init()
    {
        // A new scratch directory for each test; ok() must hold before the test body runs.
        dir_ = std::make_unique<scratch_working_dir>();
        QVERIFY(dir_->ok());
    }

    // Releases each test's scratch directory before the next test's init makes another.
    void cleanup() { dir_.reset(); }

    // Back and forth between the instructions and the ready task page must give the same ready
    // state each time.
    void ready_state_and_back_button()
    {
        flow f;
        start& w = f.w;
        f.login();
        // Login lands on the instructions page, not on the task.
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));

        f.continue_to_task();
        verify_ready(f, QStringLiteral("Starte Übungsdurchgänge"));

        // The instructions button goes back, hiding the task page.
        QTest::mouseClick(f.task.instr_but, Qt::LeftButton);
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
        QVERIFY(w.instruc->isVisible());
        QVERIFY(!f.task.isVisible());

        // Whatever the task page last showed, continuing rebuilds the ready state.
        w.score_lbl->setText(QStringLiteral("-3"));
        f.live.setVisible(true);
        f.continue_to_task();
        verify_ready(f, QStringLiteral("Starte Übungsdurchgänge"));
        // No block has run yet, so the run is still outside a task block.
        QCOMPARE(w.is_task_block, false);
        f.verify_no_failure_reported();
    }

    void countdown_starts_block_data()
    {
        // Practice blocks last 30 seconds and scored ones 90; the length becomes both the block
        // clock and the bar's maximum.
        QTest::addColumn<bool>("practice");
        QTest::addColumn<int>("length");
        QTest::newRow("practice") << true << 30;
        QTest::newRow("scored") << false << 90;
    }

    void countdown_starts_block()
    {
        QFETCH(bool, practice);
        QFETCH(int, length);

        flow f;
        start& w = f.w;
        f.login();
        // The scored case switches to the scored colour-word set-up before continuing to the task
        // page.
        if (!practice) {
            w.test_type = QStringLiteral("dt");
            w.init_doubletrouble();
        }
        f.continue_to_task();

        // Leftovers of an earlier block, which the block start must clear.
        w.score = 7;
        w.counter = 5;
        w.trial = 12;
        f.live.fb1->set_shown(true);
        f.mark(0)->set_shown(true);
        f.mark(1)->set_shown(true);
        // The block start sets the bar's maximum only; its value stays the set-up's until the first tick.
        w.ProgressBar1->set_maximum(100);
        w.ProgressBar1->set_value(17.0);
        w.score_lbl->setText(QStringLiteral("5"));
        // Snapshot of the set-up's row order, to show the block start leaves it alone.
        const std::vector<row_tuple> table = table_of(w);

        // Timer periods in milliseconds: one-second countdown and block clock, 300 ms feedback.
        QCOMPARE(f.task.countd_tmr->period(), 1000);
        QCOMPARE(f.task.task_countdown->period(), 1000);
        QCOMPARE(f.task.fb_tmr->period(), 300);

        // The start press zeroes the shown score, shows the clock at 3 and hides both buttons.
        // Only the countdown timer runs, repeating.
        f.press_start();
        QCOMPARE(w.score_lbl->text(), QStringLiteral("0"));
        QVERIFY(w.clock_disp->isVisible());
        QCOMPARE(w.clock_disp->text(), QStringLiteral("3"));
        QVERIFY(!f.task.Button2->isVisible());
        QVERIFY(!f.task.instr_but->isVisible());
        QVERIFY(!f.live.isVisible());
        QCOMPARE(f.task.countd_tmr->mode(), int(platform::timer::multiple));
        QCOMPARE(f.task.task_countdown->mode(), int(platform::timer::off));

        // Each countdown tick lowers the count and the clock text by one; the live panel stays
        // hidden until zero.
        f.tick_countdown();
        QCOMPARE(w.countdown, 2);
        QCOMPARE(w.clock_disp->text(), QStringLiteral("2"));
        QVERIFY(w.clock_disp->isVisible());
        QCOMPARE(f.task.countd_tmr->mode(), int(platform::timer::multiple));
        QVERIFY(!f.live.isVisible());

        f.tick_countdown();
        QCOMPARE(w.countdown, 1);
        QCOMPARE(w.clock_disp->text(), QStringLiteral("1"));
        QVERIFY(w.clock_disp->isVisible());
        QCOMPARE(f.task.countd_tmr->mode(), int(platform::timer::multiple));
        QCOMPARE(w.is_task_block, false);

        // The fake clock is moved just before the last tick, so the first trial's onset must read
        // exactly 4.25 s (4,250,000 µs) in time1.
        f.seams.now_us = 4'250'000.0;
        f.tick_countdown();
        QCOMPARE(w.countdown, 0);
        QVERIFY(!w.clock_disp->isVisible());
        QCOMPARE(f.task.countd_tmr->mode(), int(platform::timer::off));
        QCOMPARE(f.task.task_countdown->mode(), int(platform::timer::multiple));
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::off));
        // The block clock starts at the block length, 30 or 90.
        QCOMPARE(w.taskcountdown, length);
        QCOMPARE(w.ProgressBar1->maximum_(), length);
        // Only the maximum changed, so the bar still reads the 17 set above.
        QCOMPARE(w.ProgressBar1->value_(), 17.0);
        QVERIFY(f.live.isVisible());
        QVERIFY(!f.live.fb1->shown());
        QVERIFY(!f.mark(0)->shown());
        QVERIFY(!f.mark(1)->shown());
        // All three counters start from zero for the new block.
        QCOMPARE(w.counter, 0);
        QCOMPARE(w.trial, 0);
        QCOMPARE(w.score, 0);
        QCOMPARE(w.is_task_block, true);

        // Row 0 of the table as the set-up shuffled it; the block start does not shuffle again.
        QVERIFY(table_of(w) == table);
        // The first trial shows row 0 of the unchanged table: stimulus word and both option words.
        QCOMPARE(f.live.stimword_lbl->text(), table[0][1]);
        QCOMPARE(f.live.resp_but[0]->text(), table[0][3]);
        QCOMPARE(f.live.resp_but[1]->text(), table[0][5]);
        QVERIFY(f.live.resp_but[0]->isEnabled());
        QVERIFY(f.live.resp_but[1]->isEnabled());
        // Log entry 0 holds row 0's display columns.
        verify_logged_display(w, 0, table[0]);
        // time1 is in microseconds, the fake clock's unit.
        QCOMPARE(App().time1, 4'250'000.0);
        f.verify_no_failure_reported();
    }

    // The first paint of a text can load a font or search for a face with its glyphs; none of that
    // may fall inside a trial. Every trial and every mark must be a copy of a layer drawn before
    // the countdown; nothing is painted in between here.
    void looks_drawn_before_the_first_trial_data() { every_block(); }

    void looks_drawn_before_the_first_trial()
    {
        QFETCH(QString, code);
        QFETCH(block_setup_id, id);

        flow f;
        start& w = f.w;
        f.login();
        w.test_type = code;
        w.run_setup(id);
        // Emptying Qt's pixmap cache means nothing drawn earlier can stand in for a layer the
        // block start should prepare.
        QPixmapCache::clear();
        f.start_block();
        // Past the end of the table: the block goes on with a reshuffled one.
        const int trials = int(w.stimword.size()) + 4;
        for (int t = 0; t < trials; ++t) {
            const QByteArray where = "trial " + QByteArray::number(t);
            QVERIFY2(f.live.stimword_lbl->layers_ready(), where.constData());
            QVERIFY2(f.live.resp_but[0]->layers_ready(), where.constData());
            QVERIFY2(f.live.resp_but[1]->layers_ready(), where.constData());
            // Right and wrong answers by turns, so both marks show, on either side.
            const int pressed = t % 2 == 0 ? f.correct_side() : 1 - f.correct_side();
            f.press(pressed);
            // The pressed side's mark is drawn, and from a prepared layer.
            QVERIFY2(f.mark(pressed)->drawn(), where.constData());
            QVERIFY2(f.mark(pressed)->layers_ready(), where.constData());
            // After a press the options are locked, and their layers must still be ready: the
            // locked look is prepared as well.
            QVERIFY2(!f.live.resp_but[0]->isEnabled(), where.constData());
            QVERIFY2(f.live.resp_but[0]->layers_ready(), where.constData());
            QVERIFY2(f.live.resp_but[1]->layers_ready(), where.constData());
            // Ending the feedback shows the next trial, whose layers the next pass checks.
            f.feedback_end();
        }
        f.verify_no_failure_reported();
    }

    // Every trial of a block, its options locked after a press and both marks on either side are
    // shown from the layers prepared at the start press, each with exactly the pixels Qt's label
    // draws for the row's text, ink and side. Run at each scaling the program supports.
    // refresh_trial() is called directly for each row, as the block would in turn.
    void looks_show_each_row_data() { every_block(); }

    void looks_show_each_row()
    {
        QFETCH(QString, code);
        QFETCH(block_setup_id, id);

        flow f;
        start& w = f.w;
        f.login();
        w.test_type = code;
        w.run_setup(id);
        // Pixmap cache cleared before the start press, so only looks prepared by that press can
        // exist.
        QPixmapCache::clear();
        f.continue_to_task();
        f.press_start();
        // From here on nothing drawn is kept but what the labels keep, and the countdown has not
        // ticked yet: every look must already be drawn when it starts.
        QPixmapCache::setCacheLimit(0);
        // Restores Qt's default limit when the test leaves, even through a failing check.
        const auto restore = qScopeGuard([] { QPixmapCache::setCacheLimit(10240); });
        // The scaling comes from QT_SCALE_FACTOR when set, otherwise 1. The label's ratio must
        // match, so the pixel checks really run at that scaling, for example 2 with
        // QT_SCALE_FACTOR=2.
        const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(f.live.stimword_lbl->devicePixelRatioF(), scale);

        // The engine's own table for this task code must exist.
        const task_contents* task = task_for_code(code);
        QVERIFY(task);
        // The run holds exactly the task's rows, duplicates included, in any order.
        QCOMPARE(rows_of(w), [&] {
            std::multiset<row_tuple> rows;
            for (const task_row& r : task->rows)
                rows.insert({r.cond_name, r.stimword, r.stimcolor, r.resp1word, r.resp1color, r.resp2word, r.resp2color, r.answer});
            return rows;
        }());
        const Qt::Alignment centre = Qt::AlignHCenter;
        // Each row is shown directly by setting counter and calling refresh_trial(), without
        // answering.
        for (std::size_t r = 0; r < w.stimword.size(); ++r) {
            w.counter = run_state::Integer(r);
            w.refresh_trial();
            // The failure label names the row and its stimulus word and colour.
            const QByteArray where = "row " + QByteArray::number(qulonglong(r)) + " " + w.stimword[r].toUtf8() + " in "
                                     + w.stimcolor[r].toUtf8();
            // The stimulus gets its ink and side from its colour column.
            const expected_ink stim = expected_for(w.stimcolor[r]);
            verify_look(*f.live.stimword_lbl, drawn_plainly(*f.live.stimword_lbl, w.stimword[r], stim.colour, stim.side, true),
                        where + ", stimulus");
            const std::array<QString, 2> words = {w.resp1word[r], w.resp2word[r]};
            const std::array<QString, 2> inks = {w.resp1color[r], w.resp2color[r]};
            // Each option is checked unlocked, then locked. The next row's refresh_trial() enables
            // the options again, as refresh_trial_shows_row checks.
            for (bool enabled : {true, false})
                for (std::size_t i = 0; i < 2; ++i) {
                    platform::label& option = *f.live.resp_but[i];
                    option.setEnabled(enabled);
                    verify_look(option, drawn_plainly(option, words[i], expected_for(inks[i]).colour, centre, enabled),
                                where + ", option " + QByteArray::number(int(i)) + (enabled ? "" : ", locked"));
                }
        }
        // The stimulus is never locked: no look of it is kept for that.
        f.live.stimword_lbl->setEnabled(false);
        QVERIFY(!f.live.stimword_lbl->layers_ready());
        f.live.stimword_lbl->setEnabled(true);

        // The feedback panel is shown first so the marks inside it can show.
        f.live.fb1->set_shown(true);
        for (int side = 0; side < 2; ++side)
            for (bool right : {true, false}) {
                // Each side gets both marks in turn: a green check, then a red cross.
                f.mark(side)->set_shown(true);
                platform::label& mark = *f.mark(side);
                mark.setText(right ? check_mark : cross_mark);
                mark.set_text_colour(right ? 0x00FF00 : 0xFF0000);
                verify_look(mark, drawn_plainly(mark, mark.text(), right ? 0x00FF00 : 0xFF0000, centre, true),
                            QByteArray(right ? "check mark" : "cross") + " on side " + QByteArray::number(side));
            }
        f.verify_no_failure_reported();
    }

    void refresh_trial_shows_row_data()
    {
        // This row order differs from row_tuple's: stimulus first, condition last, with no answer
        // column.
        QTest::addColumn<QStringList>("row");  // stimword, stimcolor, resp1word, resp1color, resp2word, resp2color, cond_name
        // alignment_before is set on the stimulus before the refresh, and stim_alignment is
        // expected after it.
        QTest::addColumn<int>("alignment_before");
        QTest::addColumn<uint>("stim_colour");
        QTest::addColumn<int>("stim_alignment");
        QTest::addColumn<uint>("left_colour");
        QTest::addColumn<uint>("right_colour");
        const int left = int(platform::align::left);
        const int centre = int(platform::align::centre);
        const int right = int(platform::align::right);
        const QString r5 = QStringLiteral("\u1405\u1405\u1405\u1405\u1405");
        const QString l5 = QStringLiteral("\u140A\u140A\u140A\u140A\u140A");
        const QString l_in_r = QStringLiteral("\u1405\u1405\u140A\u1405\u1405");
        // Colour words take their ink from the colour column and keep whatever alignment the
        // stimulus already had.
        QTest::newRow("colour-word ROT in blue")
            << QStringList{"ROT", "BLAU", "BLAU", "ROT", "ROT", "BLAU", "FullyIncongruent"} << centre
            << 0x0000FFu << centre << 0xFF0000u << 0x0000FFu;
        QTest::newRow("colour-word BLAU in red")
            << QStringList{"BLAU", "ROT", "ROT", "ROT", "BLAU", "BLAU", "StimIncongruentRespCongruent"} << centre
            << 0xFF0000u << centre << 0xFF0000u << 0x0000FFu;
        QTest::newRow("colour-word leaves the alignment as it was")
            << QStringList{"ROT", "ROT", "BLAU", "BLAU", "ROT", "ROT", "FullyCongruent"} << right
            << 0xFF0000u << right << 0x0000FFu << 0xFF0000u;
        QTest::newRow("flanker")
            << QStringList{l_in_r, "BLAU", l5, "BLAU", r5, "BLAU", "StimIncongruentRespCongruent"} << centre
            << 0x0000FFu << centre << 0x0000FFu << 0x0000FFu;
        // Simon rows place the stimulus by the colour column's word, whatever the alignment
        // before, and keep the ink white.
        QTest::newRow("simon LINKS")
            << QStringList{"\u140A", "LINKS", "LINKS", "WHITE", "RECHTS", "WHITE", "FullyCongruent"} << centre
            << 0xFFFFFFu << left << 0xFFFFFFu << 0xFFFFFFu;
        QTest::newRow("simon RECHTS after LINKS")
            << QStringList{"\u140A", "RECHTS", "RECHTS", "WHITE", "LINKS", "WHITE", "FullyIncongruent"} << left
            << 0xFFFFFFu << right << 0xFFFFFFu << 0xFFFFFFu;
    }

    void refresh_trial_shows_row()
    {
        QFETCH(QStringList, row);
        QFETCH(int, alignment_before);
        QFETCH(uint, stim_colour);
        QFETCH(int, stim_alignment);
        QFETCH(uint, left_colour);
        QFETCH(uint, right_colour);

        flow f;
        start& w = f.w;
        f.login();
        f.start_block();

        // Counter and trial differ on purpose: the row is read at counter 3 and the log is written
        // at trial 5.
        w.counter = 3;
        w.trial = 5;
        w.stimword[3] = row[0];
        w.stimcolor[3] = row[1];
        w.resp1word[3] = row[2];
        w.resp1color[3] = row[3];
        w.resp2word[3] = row[4];
        w.resp2color[3] = row[5];
        w.cond_name[3] = row[6];
        f.live.stimword_lbl->set_alignment(platform::align(alignment_before));
        // The panel as a scored press leaves it.
        f.live.fb1->set_shown(true);
        f.mark(0)->setText(check_mark);
        f.mark(0)->set_shown(true);
        f.mark(1)->setText(cross_mark);
        f.mark(1)->set_shown(true);
        f.live.resp_but[0]->setEnabled(false);
        f.live.resp_but[1]->setEnabled(false);
        // A clock value to find in time1 after the refresh.
        f.seams.now_us = 9'876'543.0;

        w.refresh_trial();

        // The stimulus and both options show row 3's texts and inks.
        QCOMPARE(f.live.stimword_lbl->text(), row[0]);
        QCOMPARE(uint(f.live.stimword_lbl->text_colour()), stim_colour);
        QCOMPARE(int(f.live.stimword_lbl->alignment()), stim_alignment);
        QCOMPARE(f.live.resp_but[0]->text(), row[2]);
        QCOMPARE(f.live.resp_but[1]->text(), row[4]);
        QCOMPARE(uint(f.live.resp_but[0]->text_colour()), left_colour);
        QCOMPARE(uint(f.live.resp_but[1]->text_colour()), right_colour);
        // The refresh unlocks the options and hides the feedback panel and both marks.
        QVERIFY(f.live.resp_but[0]->isEnabled());
        QVERIFY(f.live.resp_but[1]->isEnabled());
        QVERIFY(!f.live.fb1->shown());
        QVERIFY(!f.mark(0)->shown());
        QVERIFY(!f.mark(1)->shown());
        // The left mark's text is emptied while the right's cross stays.
        QCOMPARE(f.mark(0)->text(), QString());
        QCOMPARE(f.mark(1)->text(), cross_mark);
        QCOMPARE(App().time1, 9'876'543.0);
        // Log entry 5 holds row 3's display columns.
        verify_logged_display(w, 5, row_at(w, 3));
        QCOMPARE(w.data_displayedword.at(5), row[0]);
        QCOMPARE(w.data_condition.at(5), row[6]);
        // The refresh advances neither counter nor trial.
        QCOMPARE(w.counter, 3);
        QCOMPARE(w.trial, 5);
        f.verify_no_failure_reported();
    }

    // The answer names the correct option, R1 left and R2 right. Right adds 1 and wrong subtracts
    // 1, with no floor at zero: -1 wrong gives -2, and -11 right gives -10.
    void press_is_scored_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("score_before");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<QString>("score_text");
        QTest::newRow("left right") << 0 << "R1" << qint64(0) << true << "1";
        QTest::newRow("left wrong") << 0 << "R2" << qint64(0) << false << "-1";
        QTest::newRow("right right") << 1 << "R2" << qint64(0) << true << "1";
        QTest::newRow("right wrong") << 1 << "R1" << qint64(0) << false << "-1";
        QTest::newRow("wrong again below zero") << 0 << "R2" << qint64(-1) << false << "-2";
        QTest::newRow("right from below zero") << 1 << "R2" << qint64(-11) << true << "-10";
    }

    void press_is_scored()
    {
        QFETCH(int, side);
        QFETCH(QString, answer);
        QFETCH(qint64, score_before);
        QFETCH(bool, correct);
        QFETCH(QString, score_text);

        flow f;
        start& w = f.w;
        f.login();
        f.start_block();
        // The first trial's onset is the fake clock's value at the block start.
        const double onset = App().time1;
        QCOMPARE(onset, f.seams.now_us);
        w.answer[0] = answer;
        w.score = score_before;
        // The other mark's text must stay untouched by this press.
        const QString other_text = f.mark(1 - side)->text();

        // The press comes 523,456 µs after onset: time2 holds the elapsed microseconds, and time3
        // and the logged time hold 523.456 ms.
        f.seams.now_us += 523'456.0;
        f.press(side);

        fb_mark* mark = f.mark(side);
        QVERIFY(f.live.fb1->shown());
        QVERIFY(mark->drawn());
        // The pressed side shows a green check or a red cross.
        QCOMPARE(mark->text(), correct ? check_mark : cross_mark);
        QCOMPARE(uint(mark->text_colour()), correct ? 0x00FF00u : 0xFF0000u);
        QVERIFY(!f.mark(1 - side)->shown());
        QCOMPARE(f.mark(1 - side)->text(), other_text);
        QVERIFY(!f.live.resp_but[0]->isEnabled());
        QVERIFY(!f.live.resp_but[1]->isEnabled());

        const qint64 score_after = score_before + (correct ? 1 : -1);
        QCOMPARE(w.score, score_after);
        QCOMPARE(w.score_lbl->text(), score_text);
        QCOMPARE(w.data_trial_acc.at(0), correct ? 1 : 0);
        QCOMPARE(w.data_trialScore.at(0), score_after);
        QCOMPARE(w.data_response.at(0), side == 0 ? QStringLiteral("R1") : QStringLiteral("R2"));
        QCOMPARE(App().time2, 523'456.0);
        QCOMPARE(App().time3, 523.456);
        QCOMPARE(w.data_trial_rt.at(0), 523.456);
        // A press advances trial and counter by one and starts the single-shot feedback timer.
        QCOMPARE(w.trial, 1);
        QCOMPARE(w.counter, 1);
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::single));

        // During the feedback time neither option takes a press.
        f.seams.now_us += 100'000.0;
        f.press_locked(f.live.resp_but[0]);
        f.press_locked(f.live.resp_but[1]);
        QCOMPARE(w.score, score_after);
        QCOMPARE(w.trial, 1);
        QCOMPARE(w.counter, 1);
        QCOMPARE(w.data_response.at(1), QString());
        QCOMPARE(w.data_trial_rt.at(0), 523.456);
        QCOMPARE(mark->text(), correct ? check_mark : cross_mark);
        QVERIFY(!f.mark(1 - side)->shown());

        // The feedback ends at 300 ms. The next trial shows row 1, logs it at index 1 and sets its
        // onset to now.
        f.seams.now_us += 200'000.0;
        f.feedback_end();
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::off));
        QVERIFY(!f.live.fb1->shown());
        QVERIFY(!f.mark(0)->shown());
        QVERIFY(!f.mark(1)->shown());
        QVERIFY(f.live.resp_but[0]->isEnabled());
        QVERIFY(f.live.resp_but[1]->isEnabled());
        QCOMPARE(f.live.stimword_lbl->text(), w.stimword.at(1));
        verify_logged_display(w, 1, row_at(w, 1));
        QCOMPARE(App().time1, f.seams.now_us);
        QCOMPARE(w.score_lbl->text(), score_text);
        f.verify_no_failure_reported();
    }

    // Whichever mouse button goes down on an option answers; the wheel does not.
    void press_buttons_and_wheel_data()
    {
        // NoButton stands for the wheel case.
        QTest::addColumn<int>("button");  // Qt::NoButton: a turn of the wheel
        QTest::addColumn<bool>("answers");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << true;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true;
        QTest::newRow("back") << int(Qt::BackButton) << true;
        QTest::newRow("forward") << int(Qt::ForwardButton) << true;
        QTest::newRow("wheel") << int(Qt::NoButton) << false;
    }

    void press_buttons_and_wheel()
    {
        QFETCH(int, button);
        QFETCH(bool, answers);

        flow f;
        start& w = f.w;
        f.login();
        f.start_block();
        const int side = f.correct_side();
        QWidget* option = f.live.resp_but[std::size_t(side)];
        if (button == Qt::NoButton) {
            const QPoint at = option->rect().center();
            // One wheel notch (120) each way, sent straight to the option.
            for (const int delta : {120, -120}) {
                QWheelEvent wheel(at, option->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(option, &wheel);
            }
        } else {
            // A press alone, with no release, must answer.
            QTest::mousePress(option, Qt::MouseButton(button));
        }

        // The correct side was pressed, so an answer scores 1. Without one, nothing moves and no
        // feedback timer runs.
        QCOMPARE(w.trial, answers ? 1 : 0);
        QCOMPARE(w.score, answers ? 1 : 0);
        QCOMPARE(f.live.resp_but[0]->isEnabled(), !answers);
        QCOMPARE(f.mark(side)->drawn(), answers);
        QCOMPARE(f.task.fb_tmr->mode(), answers ? int(platform::timer::single) : int(platform::timer::off));
        if (answers)
            QCOMPARE(w.data_response.at(0), side == 0 ? QStringLiteral("R1") : QStringLiteral("R2"));
        f.verify_no_failure_reported();
    }

    // Answers a pass and a bit; only the answer to the table's last row reshuffles.
    void reshuffle_in_running_block_data()
    {
        // The colour-word practice table has 16 rows and the Simon practice table 8.
        QTest::addColumn<bool>("simon");
        QTest::addColumn<int>("rows");
        QTest::newRow("colour-word, 16 rows") << false << 16;
        QTest::newRow("simon, 8 rows") << true << 8;
    }

    void reshuffle_in_running_block()
    {
        QFETCH(bool, simon);
        QFETCH(int, rows);

        flow f;
        start& w = f.w;
        f.login();
        if (simon) {
            w.test_type = QStringLiteral("sm");
            // Replaces the default set-up with Simon practice before the block starts.
            w.init_simon_prac();
        }
        f.start_block();
        QCOMPARE(int(w.stimword.size()), rows);

        const std::multiset<row_tuple> all_rows = rows_of(w);
        const int responses = rows + 4;
        for (int k = 0; k < responses; ++k) {
            QCOMPARE(w.trial, k);
            // counter cycles through the rows: with 16 rows, response 17 sits on row 1.
            QCOMPARE(w.counter, k % rows);
            const row_tuple shown = row_at(w, w.counter);
            QCOMPARE(f.live.stimword_lbl->text(), shown[1]);
            verify_logged_display(w, k, shown);

            // A reshuffle draws fresh keys over these marks; without one they stay.
            std::fill(w.randarray.begin(), w.randarray.end(), -1);
            const std::vector<row_tuple> order = table_of(w);
            const int side = f.correct_side();
            f.press(side);
            // Every press is correct, so each entry's accuracy is 1, and the final score equals
            // the number of responses.
            QCOMPARE(w.data_trial_acc.at(std::size_t(k)), 1);
            QCOMPARE(w.data_condition.at(std::size_t(k)), shown[0]);

            const bool reshuffled = w.randarray.front() != -1;
            // Only the last row, index rows-1 (15 or 7), reshuffles. The counter goes back to 0,
            // the rows stay the same multiset, and the keys are in 0 to 100 and ascending.
            if (k % rows == rows - 1) {
                QVERIFY2(reshuffled, qPrintable(QStringLiteral("no reshuffle after row %1").arg(rows - 1)));
                QCOMPARE(w.counter, 0);
                QVERIFY(rows_of(w) == all_rows);
                for (std::size_t r = 0; r < w.randarray.size(); ++r)
                    QVERIFY(w.randarray[r] >= 0 && w.randarray[r] <= 100 && (r == 0 || w.randarray[r - 1] <= w.randarray[r]));
            } else {
                QVERIFY2(!reshuffled, qPrintable(QStringLiteral("reshuffle after row %1").arg(k % rows)));
                // Any other press leaves the row order unchanged.
                QVERIFY(table_of(w) == order);
            }
            f.feedback_end();
        }
        QCOMPARE(w.trial, responses);
        QCOMPARE(w.score, responses);
        f.verify_no_failure_reported();
    }

    void worked_example_ignores_presses_data()
    {
        QTest::addColumn<bool>("after_a_block");
        QTest::newRow("before the first block") << false;
        QTest::newRow("between blocks") << true;
    }

    void worked_example_ignores_presses()
    {
        QFETCH(bool, after_a_block);

        flow f;
        start& w = f.w;
        f.login();
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
        if (after_a_block) {
            // Leftovers of an ended block: counters, score and shown score.
            w.is_task_block = true;
            w.trial = 3;
            w.counter = 2;
            w.score = 4;
            w.score_lbl->setText(QStringLiteral("4"));
        }
        // A copy of the run state, to show the example presses change none of it.
        const run_state before = w;
        const QString stim = f.example.stimword_lbl->text();
        const QString left = f.example.resp_but[0]->text();
        const QString right = f.example.resp_but[1]->text();
        const bool live_left_enabled = f.live.resp_but[0]->isEnabled();
        const bool live_fb_hidden = !f.live.fb1->shown();

        // Two rounds on both example options: repeated presses must not lock or change the
        // example.
        for (int round = 0; round < 2; ++round) {
            QTest::mousePress(f.example.resp_but[0], Qt::LeftButton);
            QTest::mousePress(f.example.resp_but[1], Qt::LeftButton);
        }

        QVERIFY(f.example.isVisible());
        QVERIFY(f.example.resp_but[0]->isEnabled());
        QVERIFY(f.example.resp_but[1]->isEnabled());
        // The example's feedback keeps both marks drawn, in inks different from the live marks'
        // pure green and red.
        QVERIFY(f.example.fb1->isVisible() && f.example.fb1->shown());
        QVERIFY(f.example.fb1->left_fb->drawn());
        QCOMPARE(f.example.fb1->left_fb->text(), cross_mark);
        QCOMPARE(uint(f.example.fb1->left_fb->text_colour()), 0xFF2600u);
        QVERIFY(f.example.fb1->right_fb->drawn());
        QCOMPARE(f.example.fb1->right_fb->text(), check_mark);
        QCOMPARE(uint(f.example.fb1->right_fb->text_colour()), 0x00F900u);
        QCOMPARE(f.example.stimword_lbl->text(), stim);
        QCOMPARE(f.example.resp_but[0]->text(), left);
        QCOMPARE(f.example.resp_but[1]->text(), right);

        QCOMPARE(w.score, before.score);
        QCOMPARE(w.trial, before.trial);
        QCOMPARE(w.counter, before.counter);
        QVERIFY(w.data_response == before.data_response);
        QVERIFY(w.data_trial_acc == before.data_trial_acc);
        QVERIFY(w.data_trialScore == before.data_trialScore);
        QVERIFY(w.data_trial_rt == before.data_trial_rt);
        // Before any block the score label still holds its initial text.
        QCOMPARE(w.score_lbl->text(), after_a_block ? QStringLiteral("4") : QStringLiteral("Untitled"));
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::off));
        // Nor does a press there reach the live panel.
        QCOMPARE(f.live.resp_but[0]->isEnabled(), live_left_enabled);
        QCOMPARE(!f.live.fb1->shown(), live_fb_hidden);
        f.verify_no_failure_reported();
    }

    void press_before_first_block_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("left") << 0;
        QTest::newRow("right") << 1;
    }

    void press_before_first_block()
    {
        QFETCH(int, side);

        flow f;
        start& w = f.w;
        f.login();
        f.continue_to_task();
        // No block has run, so presses must not score.
        QCOMPARE(w.is_task_block, false);
        // The live panel is made reachable with its feedback hidden, to see what a press does
        // there.
        f.live.setVisible(true);
        f.live.fb1->set_shown(false);
        f.mark(0)->set_shown(false);
        f.mark(1)->set_shown(false);
        const QString left_text = f.mark(0)->text();
        const QString right_text = f.mark(1)->text();
        const run_state before = w;

        // The press shows the feedback panel but draws neither mark, locks both options and logs
        // nothing.
        f.press(side);

        QVERIFY(f.live.fb1->shown());
        QVERIFY(!f.mark(0)->drawn());
        QVERIFY(!f.mark(1)->drawn());
        QCOMPARE(f.mark(0)->text(), left_text);
        QCOMPARE(f.mark(1)->text(), right_text);
        QVERIFY(!f.live.resp_but[0]->isEnabled());
        QVERIFY(!f.live.resp_but[1]->isEnabled());
        QCOMPARE(w.score, 0);
        QCOMPARE(w.trial, 0);
        QCOMPARE(w.counter, 0);
        QVERIFY(w.data_response == before.data_response);
        QVERIFY(w.data_trial_acc == before.data_trial_acc);
        QVERIFY(w.data_trialScore == before.data_trialScore);
        QVERIFY(w.data_trial_rt == before.data_trial_rt);
        QCOMPARE(w.score_lbl->text(), QStringLiteral("0"));
        // No feedback timer runs, so nothing unlocks the options again.
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::off));

        // The options stay locked.
        f.press_locked(f.live.resp_but[1 - side]);
        QVERIFY(!f.mark(1 - side)->shown());
        QCOMPARE(w.score, 0);
        f.verify_no_failure_reported();
    }

    void block_clock_counts_down_and_ends_block()
    {
        flow f;
        start& w = f.w;
        f.login();
        f.start_block();
        // The practice block's bar starts full at 30.
        QCOMPARE(w.ProgressBar1->value_(), 30.0);
        // Two answered trials, so the results file must hold two data rows.
        for (int k = 0; k < 2; ++k) {
            f.press(f.correct_side());
            f.feedback_end();
        }

        // 29 ticks leave one second on the clock; the page stays, and no file exists yet.
        for (int tick = 1; tick <= 29; ++tick) {
            f.tick_clock();
            QCOMPARE(w.taskcountdown, 30 - tick);
            QCOMPARE(w.ProgressBar1->value_(), double(30 - tick));
            QCOMPARE(w.ProgressBar1->maximum_(), 30);
            QCOMPARE(f.task.task_countdown->mode(), int(platform::timer::multiple));
            QCOMPARE(w.PagePanel1->value(), int(start::task_page));
        }
        QCOMPARE(w.ProgressBar1->value_(), 1.0);
        QVERIFY(QDir(QStringLiteral("data-STROOP")).entryList(QDir::Files).isEmpty());

        // The thirtieth tick ends the block and writes one file: a header and two rows.
        f.tick_clock();
        QCOMPARE(w.taskcountdown, 0);
        QVERIFY(f.timers_off());
        const QString file = single_file(QStringLiteral("data-STROOP"), QStringLiteral("PRACTICE-STROOP-"), QStringLiteral("P07"));
        QVERIFY2(!file.isEmpty(), qPrintable(QDir(QStringLiteral("data-STROOP")).entryList(QDir::Files).join(u' ')));
        QCOMPARE(read_rows(file).size(), 1 + 2);
        // The run returns to the instructions with the countdown reset and the clock hidden.
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
        QVERIFY(w.instruc->isVisible());
        QCOMPARE(w.countdown, 3);
        QCOMPARE(w.clock_disp->text(), QStringLiteral("3"));
        QVERIFY(w.clock_disp->isHidden());
        // The ended block leaves is_task_block set and the live panel not hidden.
        QCOMPARE(w.is_task_block, true);
        QVERIFY(!f.live.isHidden());

        // The scored colour-word block is set up.
        QCOMPARE(w.test_type, QStringLiteral("dt"));
        QCOMPARE(w.whattask, 2);
        QCOMPARE(w.is_prac, false);
        QCOMPARE(w.instruc->instructions_lbl->text(), colour_word_task().scored_text);
        QCOMPARE(w.instruc->Button1->text(), QStringLiteral("Ich verstehe"));
        QCOMPARE(f.task.Button2->text(), QStringLiteral("Starte Aufgabe"));
        QCOMPARE(w.ProgressBar1->maximum_(), 90);
        QCOMPARE(w.ProgressBar1->value_(), 90.0);

        // The ended block's score does not show on the way into the next one.
        QCOMPARE(w.score, 2);
        f.continue_to_task();
        verify_ready(f, QStringLiteral("Starte Aufgabe"));
        f.verify_no_failure_reported();
    }

    // Runs the whole battery, one answered trial per block.
    void battery_runs_six_blocks()
    {
        // One battery entry: the state before its block, its file, and the state after it ends.
        struct block {
            const char* name;
            int length;
            qint64 whattask;
            bool practice;
            QString code;
            QString start_caption;
            QString folder;
            QString file_head;
            QString test_name;
            qint64 whattask_after;
            bool practice_after;
            QString code_after;
            int page_after;
            QString text_after;  // instructions of the block set up next
            int rows_after;
        };
        const QString practice_runs = QStringLiteral("Starte Übungsdurchgänge");
        const QString start_task = QStringLiteral("Starte Aufgabe");
        const QString practice = QStringLiteral("Starte Übung");
        // After the last block the run stays on "sm" and goes to the final page, keeping the
        // scored Simon text.
        const std::vector<block> battery = {
            {"colour-word practice", 30, 1, true, "dt", practice_runs, "data-STROOP", "PRACTICE-STROOP-", "STROOP",
             2, false, "dt", start::instructions_page, colour_word_task().scored_text, 16},
            {"colour-word scored", 90, 2, false, "dt", start_task, "data-STROOP", "STROOP-", "STROOP",
             2, true, "fl", start::instructions_page, flanker_task().practice_text, 16},
            {"flanker practice", 30, 2, true, "fl", practice_runs, "data-FLANKER", "PRACTICE-FLANKER-", "FLANKER",
             3, false, "fl", start::instructions_page, flanker_task().scored_text, 16},
            {"flanker scored", 90, 3, false, "fl", start_task, "data-FLANKER", "FLANKER-", "FLANKER",
             3, true, "sm", start::instructions_page, simon_task().practice_text, 8},
            {"simon practice", 30, 3, true, "sm", practice, "data-SIMON", "PRACTICE-SIMON-", "SIMON",
             4, false, "sm", start::instructions_page, simon_task().scored_text, 8},
            {"simon scored", 90, 4, false, "sm", start_task, "data-SIMON", "SIMON-", "SIMON",
             4, false, "sm", start::final_page, simon_task().scored_text, 8},
        };

        flow f;
        start& w = f.w;
        // Every file check looks for this ID.
        f.login(QStringLiteral("P07"));
        for (std::size_t b = 0; b < battery.size(); ++b) {
            const block& e = battery[b];
            const QByteArray where = QByteArray("block ") + QByteArray::number(qulonglong(b + 1)) + " " + e.name;
            QVERIFY2(w.whattask == e.whattask, where.constData());
            QVERIFY2(w.is_prac == e.practice, where.constData());
            QVERIFY2(w.test_type == e.code, where.constData());
            QVERIFY2(w.PagePanel1->value() == start::instructions_page, where.constData());

            // Each block: start, one correct answer, then the clock run out.
            f.start_block();
            QVERIFY2(f.task.Button2->text() == e.start_caption, where.constData());
            QVERIFY2(w.taskcountdown == e.length && w.ProgressBar1->maximum_() == e.length, where.constData());
            const QString shown = f.live.stimword_lbl->text();
            f.press(f.correct_side());
            f.feedback_end();

            // After the last block no set-up may run: it would draw fresh keys over these.
            std::fill(w.randarray.begin(), w.randarray.end(), -1);
            // All but the last second: the page stays and no file of this block exists yet.
            f.ticks(e.length - 1);
            QVERIFY2(w.PagePanel1->value() == start::task_page, where.constData());
            QVERIFY2(QDir(e.folder).entryList({e.file_head + QStringLiteral("*")}, QDir::Files).isEmpty(), where.constData());
            f.tick_clock();

            QVERIFY2(f.timers_off(), where.constData());
            const QString file = single_file(e.folder, e.file_head, QStringLiteral("P07"));
            QVERIFY2(!file.isEmpty(), (where + ": " + QDir(e.folder).entryList(QDir::Files).join(u' ').toUtf8()).constData());
            const QList<QStringList> rows = read_rows(file);
            QVERIFY2(rows.size() == 2, where.constData());
            // Columns are found by header name. A missing column gives index -1, which value()
            // turns into an empty string, failing the comparison.
            const qsizetype test_column = rows[0].indexOf(QStringLiteral("TEST"));
            const qsizetype stim_column = rows[0].indexOf(QStringLiteral("STIMWORD"));
            // The one data row names the task and the word shown.
            QVERIFY2(rows[1].value(test_column) == e.test_name, where.constData());
            QVERIFY2(rows[1].value(stim_column) == shown, where.constData());

            QVERIFY2(w.PagePanel1->value() == e.page_after, where.constData());
            QVERIFY2(w.whattask == e.whattask_after, where.constData());
            QVERIFY2(w.is_prac == e.practice_after, where.constData());
            QVERIFY2(w.test_type == e.code_after, where.constData());
            QVERIFY2(w.countdown == 3 && w.clock_disp->text() == QStringLiteral("3"), where.constData());
            QVERIFY2(w.instruc->instructions_lbl->text() == e.text_after, where.constData());
            QVERIFY2(int(w.stimword.size()) == e.rows_after && int(w.randarray.size()) == e.rows_after, where.constData());
            // Changed keys mean a set-up ran after the block, which must happen after blocks 1 to
            // 5 only.
            const bool set_up = w.randarray.front() != -1;
            QVERIFY2(set_up == (b + 1 < battery.size()), where.constData());
        }

        QVERIFY(w.PagePanel1->page(start::final_page)->isVisible());
        QVERIFY(!w.instruc->isVisible());
        // The bar is left at 1 after the last block.
        QCOMPARE(w.ProgressBar1->value_(), 1.0);
        int files = 0;
        for (const char* folder : {"data-STROOP", "data-FLANKER", "data-SIMON"})
            files += int(QDir(QString::fromLatin1(folder)).entryList(QDir::Files).size());
        // One file per block across the three folders, and the program was never asked to quit.
        QCOMPARE(files, 6);
        QVERIFY(f.seams.quits.empty());
        f.verify_no_failure_reported();
    }

    // A response in the last 300 ms of a block is its last result row; no trial follows it.
    void press_just_before_block_end()
    {
        // One answered trial, then 29 ticks, so the next tick ends the block.
        flow f;
        start& w = f.w;
        f.login();
        f.start_block();
        f.press(f.correct_side());
        f.feedback_end();
        f.ticks(29);

        // The wrong press comes 87,654 µs after the second trial's onset, so its logged time is
        // 87.654 ms.
        f.seams.now_us += 87'654.0;
        const int wrong = 1 - f.correct_side();
        f.press(wrong);
        // The press starts the 300 ms feedback timer, which the block end must overtake.
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::single));
        QCOMPARE(w.trial, 2);
        const QString on_screen = f.live.stimword_lbl->text();
        const run_state::Integer counter = w.counter;

        // The ending tick also stops the feedback timer. No trial follows: counters unchanged,
        // cross still showing, options locked, same stimulus.
        f.tick_clock();
        QCOMPARE(f.task.fb_tmr->mode(), int(platform::timer::off));
        QVERIFY(f.timers_off());
        QCOMPARE(w.trial, 2);
        QCOMPARE(w.counter, counter);
        QVERIFY(f.mark(wrong)->shown());
        QVERIFY(f.live.fb1->shown());
        QCOMPARE(f.mark(wrong)->text(), cross_mark);
        QVERIFY(!f.live.resp_but[0]->isEnabled());
        QVERIFY(!f.live.resp_but[1]->isEnabled());
        QCOMPARE(f.live.stimword_lbl->text(), on_screen);

        const QString file = single_file(QStringLiteral("data-STROOP"), QStringLiteral("PRACTICE-STROOP-"), QStringLiteral("P07"));
        QVERIFY(!file.isEmpty());
        const QList<QStringList> rows = read_rows(file);
        // Two data rows. The second has TRIAL 2 and score 0 after +1 then -1, which is also the
        // final score.
        QCOMPARE(rows.size(), 1 + 2);
        const QStringList& header = rows[0];
        const QStringList& last = rows[2];
        QCOMPARE(last.value(header.indexOf(QStringLiteral("TRIAL"))), QStringLiteral("2"));
        QCOMPARE(last.value(header.indexOf(QStringLiteral("RESPONSE"))), wrong == 0 ? QStringLiteral("R1") : QStringLiteral("R2"));
        QCOMPARE(last.value(header.indexOf(QStringLiteral("RESP_ACC"))), QStringLiteral("0"));
        QCOMPARE(last.value(header.indexOf(QStringLiteral("RESP_RT"))), QStringLiteral("87.654"));
        QCOMPARE(last.value(header.indexOf(QStringLiteral("SCORE_AT_TRIAL"))), QStringLiteral("0"));
        QCOMPARE(last.value(header.indexOf(QStringLiteral("FINAL_SCORE"))), QStringLiteral("0"));

        // The next block starts clean although the mark was left showing.
        f.start_block();
        QVERIFY(!f.live.fb1->shown());
        QVERIFY(!f.mark(wrong)->shown());
        QVERIFY(f.live.resp_but[0]->isEnabled());
        QCOMPARE(w.trial, 0);
        QCOMPARE(w.score, 0);
        f.verify_no_failure_reported();
    }

    // The log has 401 entries; forcing the cursor to its end must not write past it.
    void trial_log_never_written_past_its_end()
    {
        // The log's last slot is index 400.
        flow f;
        start& w = f.w;
        f.login();
        f.start_block();

        // The trial is forced to the last slot: the refresh and the press log there, and trial
        // becomes 401.
        w.trial = 400;
        w.refresh_trial();
        verify_logged_display(w, 400, row_at(w, w.counter));
        f.press(f.correct_side());
        QCOMPARE(w.data_trial_acc.at(400), 1);
        QCOMPARE(w.data_response.at(400).isEmpty(), false);
        QCOMPARE(w.trial, 401);
        // All eleven logs still hold 401 entries.
        for (std::size_t size : log_sizes(w))
            QCOMPARE(size, std::size_t(401));

        // Showing a trial at 401 and pressing at or past it must not grow any log.
        f.feedback_end();
        for (std::size_t size : log_sizes(w))
            QCOMPARE(size, std::size_t(401));
        f.press(0);
        f.feedback_end();
        // Forces the cursor to 401 again before another refresh and press.
        w.trial = 401;
        w.refresh_trial();
        f.press(1);
        for (std::size_t size : log_sizes(w))
            QCOMPARE(size, std::size_t(401));
        QVERIFY(w.trial >= 401);

        // The block still ends with its file: every logged trial and nothing beyond.
        f.ticks(30);
        QVERIFY(f.timers_off());
        const QString file = single_file(QStringLiteral("data-STROOP"), QStringLiteral("PRACTICE-STROOP-"), QStringLiteral("P07"));
        QVERIFY(!file.isEmpty());
        QCOMPARE(read_rows(file).size(), 1 + 401);
        QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));
        f.verify_no_failure_reported();
    }
};

// The main() from test_support.h, since the application object must be a BrenikVantrel.
VANTREL_TEST_MAIN(test_task_flow)
#include "test_task_flow.moc"

/*
 * Builds the three fixed trial tables (colour word, flanker and Simon), each a task_contents with
 * its code, title, trial rows, two instruction texts and a worked example for the instruction
 * page. Each builder runs once, on the first call to its accessor, and the result stays in a
 * function-local static for the rest of the run. task_for_code picks a table by the codes that
 * table_rows maps to row counts: 16 for "dt" and "fl", 8 for "sm", the sizes of the tables built
 * here.
 */
#include "engine/task_tables.h"

// The arrows are written as escapes so that no editor or font substitutes them:
// U+1405 points right, U+140A points left.

namespace {

// 0xRRGGBB values used only by the worked examples; the row tables carry ink as words instead.
constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t blue = 0x0000FF;
constexpr std::uint32_t white = 0xFFFFFF;

// Words every task shares. Built on first use rather than at namespace scope,
// so the tables are safe to reach from any static initialiser.
struct shared_words {
    // Condition labels, the answer codes R1 (left option) and R2 (right option), and the two
    // captions under the example's options.
    QString fc = QStringLiteral("FullyCongruent");
    QString scri = QStringLiteral("StimCongruentRespIncongruent");
    QString sirc = QStringLiteral("StimIncongruentRespCongruent");
    QString fi = QStringLiteral("FullyIncongruent");
    QString r1 = QStringLiteral("R1");
    QString r2 = QStringLiteral("R2");
    QString wrong_answer = QStringLiteral("falsche Antwort");
    QString right_answer = QStringLiteral("richtige Antwort");
};

task_contents make_colour_word()
{
    const QString rot = QStringLiteral("ROT");
    const QString blau = QStringLiteral("BLAU");
    const shared_words sw;
    // The binding follows the member order of shared_words, so reordering those members swaps
    // these names without any error.
    const auto& [fc, scri, sirc, fi, r1, r2, wrong_answer, right_answer] = sw;

    task_contents t;
    t.code = QStringLiteral("dt");
    t.test_name = QStringLiteral("STROOP");
    // Each brace row fills task_row in field order. The answer is the option whose word names the
    // top word's ink: in the first row ROT is printed red and the right option reads ROT, so R2.
    // The conditions cross whether the top word matches its ink with whether the option words
    // match theirs.
    t.rows = {
        // cond  stim  ink   left  ink   right ink   answer
        {fc,   rot,  rot,  blau, blau, rot,  rot,  r2},
        {fc,   rot,  rot,  rot,  rot,  blau, blau, r1},
        {fc,   blau, blau, blau, blau, rot,  rot,  r1},
        {fc,   blau, blau, rot,  rot,  blau, blau, r2},
        {scri, rot,  rot,  rot,  blau, blau, rot,  r1},
        {scri, rot,  rot,  blau, rot,  rot,  blau, r2},
        {scri, blau, blau, rot,  blau, blau, rot,  r2},
        {scri, blau, blau, blau, rot,  rot,  blau, r1},
        {sirc, rot,  blau, blau, blau, rot,  rot,  r1},
        {sirc, rot,  blau, rot,  rot,  blau, blau, r2},
        {sirc, blau, rot,  blau, blau, rot,  rot,  r2},
        {sirc, blau, rot,  rot,  rot,  blau, blau, r1},
        {fi,   rot,  blau, rot,  blau, blau, rot,  r2},
        {fi,   rot,  blau, blau, rot,  rot,  blau, r1},
        {fi,   blau, rot,  rot,  blau, blau, rot,  r1},
        {fi,   blau, rot,  blau, rot,  rot,  blau, r2},
    };
    t.practice_text = QStringLiteral(
        "Schauen Sie, welche Farbe das obere Wort hat. "
        "Wählen Sie diese Farbe von den zwei unteren Optionen aus. "
        "Achten Sie dabei NICHT auf das obere Wort oder die Farbe der beiden unteren Wörter. "
        "Also die Farbe des oberen Wortes muss mit der Bedeutung des unteren Wortes zusammenpassen. "
        "Wir beginnen mit einem Übungsdurchgang. "
        "Sie haben 30 Sekunden um so viele Punkte wie möglich zu sammeln.");
    t.scored_text = QStringLiteral(
        "Das war die Übung. Bitte gehen Sie die Instruktionen noch ein letztes Mal durch: "
        "Schauen Sie, welche Farbe das obere Wort hat. "
        "Wählen Sie diese Farbe von den zwei unteren Optionen aus. "
        "Achten Sie dabei NICHT auf das obere Wort oder die Farbe der beiden unteren Wörter. "
        "Also die Farbe des oberen Wortes muss mit der Bedeutung des unteren Wortes zusammenpassen. "
        "Sie haben nun 90 Sekunden um so viele Punkte wie möglich zu sammeln.");
    // Row 12: "ROT" in blue, so "BLAU" on the right is the answer.
    t.example.stimword = rot;
    t.example.stim_colour = blue;
    t.example.resp1word = rot;
    t.example.resp2word = blau;
    t.example.resp1_colour = blue;
    t.example.resp2_colour = red;
    // The captions agree with the answer R2: wrong under the left option, right under the right
    // one.
    t.example.captions = {QStringLiteral("Wort hat eine blaue Farbe"), wrong_answer, right_answer};
    return t;
}

task_contents make_flanker()
{
    // Named by direction, left to right: r = U+1405, l = U+140A.
    const QString rrrrr = QStringLiteral(u"\u1405\u1405\u1405\u1405\u1405");
    const QString lllll = QStringLiteral(u"\u140A\u140A\u140A\u140A\u140A");
    const QString rrlrr = QStringLiteral(u"\u1405\u1405\u140A\u1405\u1405");
    const QString llrll = QStringLiteral(u"\u140A\u140A\u1405\u140A\u140A");
    const QString blau = QStringLiteral("BLAU");
    // Every flanker cell uses the one ink word BLAU; b only shortens the rows.
    const QString& b = blau;
    const shared_words sw;
    const auto& [fc, scri, sirc, fi, r1, r2, wrong_answer, right_answer] = sw;

    task_contents t;
    t.code = QStringLiteral("fl");
    t.test_name = QStringLiteral("FLANKER");
    // The answer is the option whose middle arrow points the way the top outer arrows point: in
    // the first row the top arrows point right and the right option rrrrr has a right-pointing
    // middle, so R2. A congruent stimulus or option has its middle arrow matching its outer ones,
    // following the two halves of the condition name.
    t.rows = {
        // cond  stim   ink left   ink right  ink answer
        {fc,   rrrrr, b, lllll, b, rrrrr, b, r2},
        {fc,   rrrrr, b, rrrrr, b, lllll, b, r1},
        {fc,   lllll, b, lllll, b, rrrrr, b, r1},
        {fc,   lllll, b, rrrrr, b, lllll, b, r2},
        {scri, rrrrr, b, llrll, b, rrlrr, b, r1},
        {scri, rrrrr, b, rrlrr, b, llrll, b, r2},
        {scri, lllll, b, llrll, b, rrlrr, b, r2},
        {scri, lllll, b, rrlrr, b, llrll, b, r1},
        {sirc, rrlrr, b, lllll, b, rrrrr, b, r2},
        {sirc, rrlrr, b, rrrrr, b, lllll, b, r1},
        {sirc, llrll, b, lllll, b, rrrrr, b, r1},
        {sirc, llrll, b, rrrrr, b, lllll, b, r2},
        {fi,   rrlrr, b, llrll, b, rrlrr, b, r1},
        {fi,   rrlrr, b, rrlrr, b, llrll, b, r2},
        {fi,   llrll, b, llrll, b, rrlrr, b, r2},
        {fi,   llrll, b, rrlrr, b, llrll, b, r1},
    };
    t.practice_text = QStringLiteral(
        "Achten Sie darauf, in welche Richtung die äußeren oberen Pfeile zeigen. "
        "Wählen Sie von den zwei unteren Optionen diejenige aus, bei der der mittlere Pfeil in dieselbe Richtung zeigt. "
        "Achten Sie NICHT auf die Richtung des oberen mittleren Pfeils oder die äußeren Pfeile der beiden unteren Optionen. "
        "Also die obere äußere Pfeilrichtung muss mit der unteren mittleren Pfeilrichtung zusammenpassen. "
        "Wir beginnen mit einem Übungsdurchgang. "
        "Sie haben 30 Sekunden um so viele Punkte wie möglich zu sammeln.");
    t.scored_text = QStringLiteral(
        "Das war die Übung. Bitte gehen Sie die Instruktionen noch ein letztes Mal durch: "
        "Achten Sie darauf, in welche Richtung die äußeren oberen Pfeile zeigen. "
        "Wählen Sie von den zwei unteren Optionen diejenige aus, bei der der mittlere Pfeil in dieselbe Richtung zeigt. "
        "Achten Sie NICHT auf die Richtung des oberen mittleren Pfeils oder die äußeren Pfeile der beiden unteren Optionen. "
        "Also die obere äußere Pfeilrichtung muss mit der unteren mittleren Pfeilrichtung zusammenpassen. "
        "Sie haben nun 90 Sekunden um so viele Punkte wie möglich zu sammeln.");
    // Row 14: outer arrows point left, so the right option's middle arrow is the answer.
    t.example.stimword = llrll;
    // The rows' ink word BLAU maps to this same 0x0000FF in ink_for_word.
    t.example.stim_colour = blue;
    t.example.resp1word = llrll;
    t.example.resp2word = rrlrr;
    t.example.resp1_colour = blue;
    t.example.resp2_colour = blue;
    // These captions spell out each option's middle arrow instead of the shared wrong and right
    // captions.
    t.example.captions = {QStringLiteral("äußere Pfeile zeigen nach links"),
                          QStringLiteral("falsche Antwort, innerer Pfeil zeigt nach rechts"),
                          QStringLiteral("richtige Antwort, innerer Pfeil zeigt nach links")};
    return t;
}

task_contents make_simon()
{
    const QString right = QStringLiteral(u"\u1405");
    const QString left = QStringLiteral(u"\u140A");
    const QString links = QStringLiteral("LINKS");
    const QString rechts = QStringLiteral("RECHTS");
    // Ink word for every Simon option; ink_for_word maps it to white.
    const QString w = QStringLiteral("WHITE");
    const shared_words sw;
    const auto& [fc, scri, sirc, fi, r1, r2, wrong_answer, right_answer] = sw;

    task_contents t;
    t.code = QStringLiteral("sm");
    t.test_name = QStringLiteral("SIMON");
    // Here the column after the arrow holds a side word, not a colour: ink_for_word turns LINKS or
    // RECHTS into white with a left or right placement, which sets where the arrow stands. The
    // answer is the option naming the arrow's direction; in the first row a left arrow stands on
    // the right and LINKS is the right option, so R2.
    t.rows = {
        // cond  arrow  side    left    ink right   ink answer
        {fi,   left,  rechts, rechts, w, links,  w, r2},
        {fi,   right, links,  rechts, w, links,  w, r1},
        {scri, right, rechts, rechts, w, links,  w, r1},
        {scri, left,  links,  rechts, w, links,  w, r2},
        {fc,   right, rechts, links,  w, rechts, w, r2},
        {fc,   left,  links,  links,  w, rechts, w, r1},
        {sirc, left,  rechts, links,  w, rechts, w, r1},
        {sirc, right, links,  links,  w, rechts, w, r2},
    };
    t.practice_text = QStringLiteral(
        "Nun werden rechts oder links Pfeile erscheinen. "
        "Wählen Sie die Antwortoption, die angibt in welche Richtung der Pfeil zeigt. "
        "Wir beginnen mit einem Übungsdurchgang. "
        "Sie haben 30 Sekunden um so viele Punkte wie möglich zu sammeln.");
    t.scored_text = QStringLiteral(
        "Das war die Übung. Bitte gehen Sie die Instruktionen noch ein letztes Mal durch: "
        "Es werden rechts oder links Pfeile erscheinen. "
        "Wählen Sie die Antwortoption, die angibt in welche Richtung der Pfeil zeigt. "
        "Sie haben nun 90 Sekunden um so viele Punkte wie möglich zu sammeln.");
    // Row 3: a left arrow at the left end, so "LINKS" on the right is the answer.
    t.example.stimword = left;
    t.example.stim_colour = white;
    // Matches the row's LINKS side word; the other examples keep the default of false.
    t.example.stim_align_left = true;
    t.example.resp1word = rechts;
    t.example.resp2word = links;
    t.example.resp1_colour = white;
    t.example.resp2_colour = white;
    t.example.captions = {QStringLiteral("Pfeil zeigt nach links"), wrong_answer, right_answer};
    return t;
}

}  // namespace

const task_contents& colour_word_task()
{
    // A function-local static is initialised once, thread-safely, on the first call; later calls
    // return the same object.
    static const task_contents t = make_colour_word();
    return t;
}

const task_contents& flanker_task()
{
    static const task_contents t = make_flanker();
    return t;
}

const task_contents& simon_task()
{
    static const task_contents t = make_simon();
    return t;
}

const task_contents* task_for_code(const QString& code)
{
    // The braced list takes all three addresses before the loop starts, so any lookup builds every
    // table; the first table whose code matches is returned.
    for (const task_contents* t : {&colour_word_task(), &flanker_task(), &simon_task()}) {
        if (t->code == code)
            return t;
    }
    // Codes are compared exactly, case included.
    return nullptr;
}

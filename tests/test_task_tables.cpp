/*
 * Checks the fixed trial tables that task_for_code returns for the task codes dt, fl and sm, using
 * Qt Test data-driven slots. The helpers in the anonymous namespace restate each task's rules from
 * the participant's side: which option is right, when the stimulus and the options are congruent,
 * and what a flanker string may look like. The tests compare the tables against those rules rather
 * than against a copy of them. Each slot that has a _data companion runs once per data row, and
 * add_tasks supplies the per-code rows that several slots share. Every slot looks its table up by
 * code, stops at a null result through QVERIFY, then walks the rows and reports failures with
 * row_msg's index.
 */
#include "engine/task_tables.h"

#include <QMap>
#include <QTest>

namespace {

// Flanker strings and Simon stimuli are built only from these two characters, and is_arrow_string
// rejects any other character.
const QChar right_arrow(0x1405);
const QChar left_arrow(0x140A);

// Each task's own rule for the right option, written from the participant's side
// rather than copied from the table.
bool is_right(const QString& code, const task_row& r, const QString& option)
{
    // Each code's rule is checked in turn, and any code other than dt or fl falls through to the
    // Simon rule at the end.
    if (code == u"dt")
        return option == r.stimcolor;  // the word names the upper word's ink
    // The size check runs first, so option.at(2) is only read on five-character strings. The
    // option's middle arrow must match the stimulus's outer arrow at position 0.
    if (code == u"fl")
        return option.size() == 5 && option.at(2) == r.stimword.at(0);  // middle arrow follows the outer ones
    // An option other than LINKS or RECHTS is never right here, and neither is a mismatched pair.
    return (option == u"LINKS" && r.stimword == left_arrow)
        || (option == u"RECHTS" && r.stimword == right_arrow);  // the word names the arrow's direction
}

// Colour-word is congruent when the word equals its ink. Flanker is congruent when all five
// characters equal the first one. Simon is congruent when the arrow points toward the side named
// in stimcolor, for example a left arrow shown on the LINKS side.
bool stim_congruent(const QString& code, const task_row& r)
{
    if (code == u"dt")
        return r.stimword == r.stimcolor;
    if (code == u"fl")
        return r.stimword.count(r.stimword.at(0)) == 5;
    return (r.stimword == left_arrow && r.stimcolor == u"LINKS")
        || (r.stimword == right_arrow && r.stimcolor == u"RECHTS");
}

// Whether the options are congruent; `mixed` is set when the two options disagree,
// which no condition allows.
bool options_congruent(const QString& code, const task_row& r, bool& mixed)
{
    // a judges option 1 and b judges option 2. The return value reflects only a, so callers must
    // reject rows where mixed is set before trusting it.
    bool a = false;
    bool b = false;
    if (code == u"dt") {
        a = r.resp1word == r.resp1color;
        b = r.resp2word == r.resp2color;
    } else if (code == u"fl") {
        a = r.resp1word.count(r.resp1word.at(0)) == 5;
        b = r.resp2word.count(r.resp2word.at(0)) == 5;
    } else {
        // For Simon, the options count as congruent only when LINKS is option 1 and RECHTS is
        // option 2, so that each word sits on the side it names.
        a = r.resp1word == u"LINKS";
        b = r.resp2word == u"RECHTS";
    }
    mixed = a != b;
    return a;
}

// Accepts four shapes: all right arrows, all left arrows, and each of those with the middle
// character flipped. For example, right-right-left-right-right passes because positions 0, 1, 3
// and 4 agree.
bool is_arrow_string(const QString& s)
{
    if (s.size() != 5)
        return false;
    for (QChar c : s) {
        if (c != right_arrow && c != left_arrow)
            return false;
    }
    // outer four alike
    return s.at(0) == s.at(1) && s.at(0) == s.at(3) && s.at(0) == s.at(4);
}

// The column is chosen by the caller through a pointer to a member, so one tally serves every
// string column of task_row.
QMap<QString, int> tally(const std::vector<task_row>& rows, QString task_row::*column)
{
    QMap<QString, int> m;
    for (const task_row& r : rows)
        ++m[r.*column];
    return m;
}

// Every value appears equally often and nothing outside `values` appears.
void verify_balanced(const std::vector<task_row>& rows, QString task_row::*column, const QStringList& values,
                     const char* what)
{
    // The size check catches a stray value. The per-value check expects rows.size() divided by
    // values.size(); for example, 16 flanker rows over 4 arrow strings must give 4 of each. A
    // value that never appears reads as 0 through value() and fails.
    const QMap<QString, int> m = tally(rows, column);
    QVERIFY2(m.size() == values.size(), what);
    for (const QString& v : values)
        QVERIFY2(m.value(v) == int(rows.size()) / values.size(), qPrintable(QStringLiteral("%1: %2 appears %3 times")
                                                                                 .arg(QLatin1String(what), v)
                                                                                 .arg(m.value(v))));
}

QString row_msg(int i) { return QStringLiteral("row %1").arg(i); }

// These are the two uniform flanker strings. columns_balanced_data derives the two mixed ones from
// them by replacing the middle character.
const QString rrrrr = QString(5, right_arrow);
const QString lllll = QString(5, left_arrow);

}  // namespace

// Each private slot is a test case. A slot named X_data supplies the rows that X reads back with
// QFETCH.
class test_task_tables : public QObject {
    Q_OBJECT

private:
    // Supplies only the code column, for slots that need nothing else per task.
    static void add_tasks()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("colour-word") << "dt";
        QTest::newRow("flanker") << "fl";
        QTest::newRow("simon") << "sm";
    }

private slots:
    void lookup_by_code_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("test_name");
        QTest::addColumn<const task_contents*>("expected");
        // The expected values are the addresses of the accessor functions' objects, so QCOMPARE
        // checks identity, not equal contents.
        QTest::newRow("dt") << "dt" << "STROOP" << &colour_word_task();
        QTest::newRow("fl") << "fl" << "FLANKER" << &flanker_task();
        QTest::newRow("sm") << "sm" << "SIMON" << &simon_task();
        // An empty code, an upper-case code and a test name must all yield null, so the lookup is
        // by exact, case-sensitive code only.
        QTest::newRow("empty") << "" << "" << static_cast<const task_contents*>(nullptr);
        QTest::newRow("upper case") << "DT" << "" << static_cast<const task_contents*>(nullptr);
        QTest::newRow("test name") << "STROOP" << "" << static_cast<const task_contents*>(nullptr);
    }

    void lookup_by_code()
    {
        QFETCH(QString, code);
        QFETCH(QString, test_name);
        QFETCH(const task_contents*, expected);
        const task_contents* t = task_for_code(code);
        QCOMPARE(t, expected);
        // The name fields are checked only when a table was found; null rows carry an empty
        // test_name that is never read.
        if (t) {
            QCOMPARE(t->code, code);
            QCOMPARE(t->test_name, test_name);
        }
    }

    // Condition names in fill order; each condition fills a run of consecutive rows.
    void conditions_in_fill_order_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("order");
        const QStringList usual{"FullyCongruent", "StimCongruentRespIncongruent", "StimIncongruentRespCongruent",
                                "FullyIncongruent"};
        QTest::newRow("colour-word") << "dt" << usual;
        QTest::newRow("flanker") << "fl" << usual;
        QTest::newRow("simon") << "sm"
                               << QStringList{"FullyIncongruent", "StimCongruentRespIncongruent", "FullyCongruent",
                                              "StimIncongruentRespCongruent"};
    }

    void conditions_in_fill_order()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, order);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        // Simon has 2 rows per condition and the other tasks have 4, giving 8 or 16 rows in total.
        // Row i belongs to condition i / per; for example, flanker row 9 gives 9 / 4 = 2, which is
        // StimIncongruentRespCongruent.
        const std::size_t per = code == u"sm" ? 2 : 4;
        QCOMPARE(t->rows.size(), per * 4);
        for (std::size_t i = 0; i < t->rows.size(); ++i)
            QVERIFY2(t->rows[i].cond_name == order.at(int(i / per)), qPrintable(row_msg(int(i))));
    }

    // The condition name agrees with what the row shows, judged by the task's own notion of congruence.
    void condition_matches_row_data() { add_tasks(); }

    void condition_matches_row()
    {
        QFETCH(QString, code);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        const auto& rows = t->rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const task_row& r = rows[i];
            bool mixed = false;
            const bool opts = options_congruent(code, r, mixed);
            // mixed is checked before opts is used, because opts only reflects option 1.
            QVERIFY2(!mixed, qPrintable(row_msg(int(i))));
            const bool stim = stim_congruent(code, r);
            // Stimulus congruence takes priority in the naming. A congruent stimulus with
            // incongruent options is StimCongruentRespIncongruent, whatever the second flag says.
            const QString expected = stim && opts ? "FullyCongruent"
                                   : stim         ? "StimCongruentRespIncongruent"
                                   : opts         ? "StimIncongruentRespCongruent"
                                                  : "FullyIncongruent";
            QVERIFY2(r.cond_name == expected, qPrintable(row_msg(int(i))));
        }
    }

    void answer_names_the_one_right_option_data() { add_tasks(); }

    void answer_names_the_one_right_option()
    {
        QFETCH(QString, code);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        const auto& rows = t->rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const task_row& r = rows[i];
            const bool left = is_right(code, r, r.resp1word);
            const bool right = is_right(code, r, r.resp2word);
            // Exactly one of the two options must be right, and answer must name it as R1 or R2.
            QVERIFY2(left != right, qPrintable(row_msg(int(i))));
            QVERIFY2(r.answer == (left ? u"R1" : u"R2"), qPrintable(row_msg(int(i))));
        }
    }

    // Each word column uses only the task's vocabulary, every value equally often.
    void columns_balanced_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("stim_words");
        QTest::addColumn<QStringList>("option_words");
        QTest::addColumn<QStringList>("stim_inks");
        const QStringList colours{"ROT", "BLAU"};
        // There are four strings: the two uniform ones and the two with the middle arrow flipped.
        // Flanker stimuli are always inked BLAU.
        const QStringList arrows{rrrrr, lllll, QString(rrrrr).replace(2, 1, left_arrow),
                                 QString(lllll).replace(2, 1, right_arrow)};
        QTest::newRow("colour-word") << "dt" << colours << colours << colours;
        QTest::newRow("flanker") << "fl" << arrows << arrows << QStringList{"BLAU"};
        // Simon stimuli are single arrows, and their stimcolor column holds side words rather than
        // inks.
        QTest::newRow("simon") << "sm" << QStringList{QString(right_arrow), QString(left_arrow)}
                               << QStringList{"LINKS", "RECHTS"} << QStringList{"LINKS", "RECHTS"};
    }

    void columns_balanced()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, stim_words);
        QFETCH(QStringList, option_words);
        QFETCH(QStringList, stim_inks);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        const auto& rows = t->rows;
        verify_balanced(rows, &task_row::stimword, stim_words, "stimword");
        verify_balanced(rows, &task_row::stimcolor, stim_inks, "stimcolor");
        verify_balanced(rows, &task_row::resp1word, option_words, "resp1word");
        verify_balanced(rows, &task_row::resp2word, option_words, "resp2word");
        // Balancing the answer column means R1 and R2 each make up half the rows.
        verify_balanced(rows, &task_row::answer, {"R1", "R2"}, "answer");
        if (code == u"fl") {
            for (const task_row& r : rows)
                QVERIFY(is_arrow_string(r.stimword) && is_arrow_string(r.resp1word) && is_arrow_string(r.resp2word));
        }
    }

    void option_inks_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("inks");
        QTest::newRow("colour-word") << "dt" << QStringList{"ROT", "BLAU"};
        QTest::newRow("flanker") << "fl" << QStringList{"BLAU"};
        // Simon options are always inked WHITE.
        QTest::newRow("simon") << "sm" << QStringList{"WHITE"};
    }

    void option_inks()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, inks);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        for (const task_row& r : t->rows) {
            QVERIFY(inks.contains(r.resp1color));
            QVERIFY(inks.contains(r.resp2color));
        }
    }

    // Even rows are on the RECHTS side and odd rows on LINKS. With Simon's two consecutive rows
    // per condition, this puts each condition once on each side.
    void simon_side_alternates()
    {
        const auto& rows = simon_task().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i].stimcolor == (i % 2 == 0 ? u"RECHTS" : u"LINKS"), qPrintable(row_msg(int(i))));
    }

    void instruction_texts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("practice_length");
        QTest::addColumn<int>("scored_length");
        QTest::addColumn<QString>("practice_opening");
        QTest::addColumn<QString>("scored_opening");
        // The lengths are QString::size values in UTF-16 code units.
        QTest::newRow("colour-word") << "dt" << 383 << 428 << "Schauen Sie" << "Schauen Sie";
        QTest::newRow("flanker") << "fl" << 499 << 544 << "Achten Sie" << "Achten Sie";
        QTest::newRow("simon") << "sm" << 229 << 273 << "Nun werden" << "Es werden";
    }

    // The lengths catch a mis-decoded umlaut; the shape check catches a slip in
    // one of the two copies of the rule sentences.
    void instruction_texts()
    {
        QFETCH(QString, code);
        QFETCH(int, practice_length);
        QFETCH(int, scored_length);
        QFETCH(QString, practice_opening);
        QFETCH(QString, scored_opening);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        QCOMPARE(t->practice_text.size(), practice_length);
        QCOMPARE(t->scored_text.size(), scored_length);

        const QString practice_end =
            QStringLiteral(u"Wir beginnen mit einem \u00DCbungsdurchgang. "
                           u"Sie haben 30 Sekunden um so viele Punkte wie m\u00F6glich zu sammeln.");
        const QString scored_start =
            QStringLiteral(u"Das war die \u00DCbung. Bitte gehen Sie die Instruktionen noch ein letztes Mal durch: ");
        const QString scored_end =
            QStringLiteral(u"Sie haben nun 90 Sekunden um so viele Punkte wie m\u00F6glich zu sammeln.");
        QVERIFY(t->practice_text.endsWith(practice_end));
        QVERIFY(t->scored_text.startsWith(scored_start));
        QVERIFY(t->scored_text.endsWith(scored_end));

        // Removing the fixed framing leaves the rule sentences. Only the openings may differ, as
        // with Simon's "Nun werden" against "Es werden"; the rest of the two copies must match
        // exactly.
        QString practice_rules = t->practice_text.chopped(practice_end.size());
        QString scored_rules = t->scored_text.mid(scored_start.size()).chopped(scored_end.size());
        QVERIFY(practice_rules.startsWith(practice_opening));
        QVERIFY(scored_rules.startsWith(scored_opening));
        QCOMPARE(scored_rules.mid(scored_opening.size()), practice_rules.mid(practice_opening.size()));

        // Neither text may hold a line break or U+FFFD, the character that a failed decode leaves
        // behind.
        for (const QString& text : {t->practice_text, t->scored_text}) {
            QVERIFY(!text.contains(u'\n'));
            QVERIFY(!text.contains(QChar::ReplacementCharacter));
        }
    }

    void worked_example_is_its_row_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        // All three chosen rows must have answer R2, which the slot below checks.
        QTest::newRow("colour-word") << "dt" << 12;
        QTest::newRow("flanker") << "fl" << 14;
        QTest::newRow("simon") << "sm" << 3;
    }

    // The example is shown with real colours and alignment; the table holds words.
    // Translate the row as the live panel would and compare.
    void worked_example_is_its_row()
    {
        QFETCH(QString, code);
        QFETCH(int, row);
        const task_contents* t = task_for_code(code);
        QVERIFY(t);
        const task_row& r = t->rows.at(std::size_t(row));
        const worked_example& e = t->example;
        // Maps each colour word to the number the example stores. The contains checks run first,
        // so an unknown word fails outright instead of matching value()'s default of 0.
        const QMap<QString, std::uint32_t> ink{{"ROT", 0xFF0000}, {"BLAU", 0x0000FF}, {"WHITE", 0xFFFFFF}};

        QCOMPARE(e.stimword, r.stimword);
        QCOMPARE(e.resp1word, r.resp1word);
        QCOMPARE(e.resp2word, r.resp2word);
        QVERIFY(ink.contains(r.resp1color) && ink.contains(r.resp2color));
        QCOMPARE(e.resp1_colour, ink.value(r.resp1color));
        QCOMPARE(e.resp2_colour, ink.value(r.resp2color));
        // A Simon stimulus is always drawn in the WHITE value and placed left when stimcolor is
        // LINKS. The other tasks colour the stimulus by stimcolor and never align it left.
        if (code == u"sm") {
            QCOMPARE(e.stim_colour, 0xFFFFFFu);
            QCOMPARE(e.stim_align_left, r.stimcolor == u"LINKS");
        } else {
            QVERIFY(ink.contains(r.stimcolor));
            QCOMPARE(e.stim_colour, ink.value(r.stimcolor));
            QCOMPARE(e.stim_align_left, false);
        }

        // The panel's marks are fixed: cross over the left option, check over the right.
        QCOMPARE(r.answer, QStringLiteral("R2"));
        // Caption 1 labels the left option as the wrong answer and caption 2 the right option as
        // the right answer, which holds only because the row's answer is R2.
        QVERIFY(!e.captions[0].isEmpty());
        QVERIFY(e.captions[1].startsWith(u"falsche Antwort"));
        QVERIFY(e.captions[2].startsWith(u"richtige Antwort"));
    }
};

// Runs every private slot without creating a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(test_task_tables)
#include "test_task_tables.moc"

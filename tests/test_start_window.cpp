// The program's start, its main window and pages, the login and the quit paths, offscreen.

#include "test_support.h"

#include "engine/task_tables.h"
#include "platform/bevel_button.h"
#include "platform/failure.h"
#include "platform/label.h"
#include "platform/page_panel.h"
#include "platform/progress_bar.h"
#include "platform/timer.h"
#include "screens/fb.h"
#include "screens/instr_lbl.h"
#include "screens/instruc_disp.h"
#include "screens/resp_but.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/login_container.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QGlyphRun>
#include <QScreen>
#include <QImage>
#include <QLineEdit>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

// The exact instruction text the login puts on the instructions page for the practice block;
// id_is_accepted compares it whole, so any change in wording, spacing or punctuation fails that
// test.
const QString practice_text = QStringLiteral(
    "Schauen Sie, welche Farbe das obere Wort hat. Wählen Sie diese Farbe von den zwei unteren Optionen aus. "
    "Achten Sie dabei NICHT auf das obere Wort oder die Farbe der beiden unteren Wörter. Also die Farbe des "
    "oberen Wortes muss mit der Bedeutung des unteren Wortes zusammenpassen. Wir beginnen mit einem "
    "Übungsdurchgang. Sie haben 30 Sekunden um so viele Punkte wie möglich zu sammeln.");

// Text-column markers for controls whose text is not checked, or only checked to be there.
const QString skip_text = QStringLiteral("<skip>");
// skip_text is also what text_of returns for controls that have no text, so a skip_text row never
// compares a text; any_text rows only require text_of to give something non-empty.
const QString any_text = QStringLiteral("<any>");

// A page of PagePanel1 stands for the panel itself: controls on a page are the panel's.
QWidget* designed_parent(const QWidget* w)
{
    // For a control on a page, the real parent is the page and the page's parent is the panel, so
    // the panel is returned; any other control gets its real parent. Only that one level is
    // collapsed.
    QWidget* p = w->parentWidget();
    if (p && dynamic_cast<platform::page_panel*>(p->parentWidget()))
        return p->parentWidget();
    return p;
}

// Sibling response buttons and captions share one object name, so control() tells them apart by
// this index; any other kind of widget gives -1, which never equals the index of a "(n)" step.
int set_index(const QWidget* w)
{
    if (auto* r = dynamic_cast<const ::resp_but*>(w))
        return r->index;
    if (auto* c = dynamic_cast<const ::instr_lbl*>(w))
        return c->index;
    return -1;
}

// Finds a control by its designed names from the window down, e.g. "PagePanel1/instruc/stim_disp1/resp_but(1)";
// every step must be the designed parent of the next. Null when missing or ambiguous.
QWidget* control(start& w, const QString& path)
{
    // Matches a step such as "resp_but(1)": a name, then one digit in parentheses, so indices 0 to
    // 9 only. It is static, so it is compiled once.
    static const QRegularExpression indexed(QStringLiteral(R"(^(\w+)\((\d)\)$)"));
    // The walk starts at the window; each step replaces the current widget with its one matching
    // designed child.
    QWidget* at = &w;
    for (const QString& step : path.split(u'/')) {
        QString name = step;
        int index = -1;
        if (const auto m = indexed.match(step); m.hasMatch()) {
            name = m.captured(1);
            index = m.captured(2).toInt();
        }
        QWidget* found = nullptr;
        // findChildren searches the whole subtree, so the designed-parent check keeps only direct
        // designed children; e.g. "PagePanel1/stim_disp1" finds nothing, because both stim_disp1
        // panels have instruc or task_disp1 as designed parent.
        for (QWidget* c : at->findChildren<QWidget*>(name)) {
            if (designed_parent(c) != at || (index >= 0 && set_index(c) != index))
                continue;
            // A second match means the step is ambiguous; null is returned rather than picking
            // one, so the test fails.
            if (found)
                return nullptr;
            found = c;
        }
        if (!found)
            return nullptr;
        at = found;
    }
    return at;
}

// The page of PagePanel1 a control lies on, or -1 when it lies outside the panel's pages.
int page_of(start& w, const QWidget* c)
{
    // Walks up from the control and, at each ancestor, scans every page; the first ancestor that
    // is a page gives the index. PagePanel1 itself and quitb never meet a page and give -1.
    for (const QWidget* p = c; p; p = p->parentWidget())
        for (int i = 0; i < w.PagePanel1->page_count(); ++i)
            if (p == w.PagePanel1->page(i))
                return i;
    return -1;
}

// Tried in the order label, button, line edit; panels, the progress bar and other widgets fall
// through to skip_text.
QString text_of(const QWidget* c)
{
    if (auto* l = qobject_cast<const QLabel*>(c))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(c))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(c))
        return e->text();
    return skip_text;
}

// Masks off the vertical bits so only the horizontal flag is compared; widgets of other kinds give
// 0, the same value the table uses for "not checked".
int horizontal_alignment(const QWidget* c)
{
    if (auto* l = qobject_cast<const QLabel*>(c))
        return static_cast<int>(l->alignment() & Qt::AlignHorizontal_Mask);
    if (auto* e = qobject_cast<const QLineEdit*>(c))
        return static_cast<int>(e->alignment() & Qt::AlignHorizontal_Mask);
    return 0;
}

// For a left-right symmetric shape the centroid and the bounding-box centre coincide; an arrow's
// broad end pulls the centroid toward its back.
struct ink_spread {
    int pixels = 0;
    double centroid_x = 0;  // of the inked pixels
    double box_centre_x = 0;  // of their bounding box
};

// Where a label draws bright pixels on its black background.
ink_spread bright_ink(QWidget& label)
{
    // grab renders the label into a pixmap, so the measurement works offscreen without a shown
    // screen.
    const QImage image = label.grab().toImage();
    ink_spread s;
    // min_x starts past the right edge and max_x at -1, so the first bright pixel sets both.
    int min_x = image.width();
    int max_x = -1;
    double sum_x = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 128) {
                ++s.pixels;
                sum_x += x;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            }
    // With no bright pixel both centres stay 0 instead of dividing by zero; the caller's
    // pixel-count check catches that case.
    if (s.pixels > 0) {
        s.centroid_x = sum_x / s.pixels;
        // E.g. ink from x = 10 to x = 30 gives a box centre of 20, while most ink near x = 12
        // gives a centroid well below 20.
        s.box_centre_x = (min_x + max_x) / 2.0;
    }
    return s;
}

using table_row = std::tuple<QString, QString, QString, QString, QString, QString, QString, QString>;

// Builds one tuple per row of the parallel columns, sized by cond_name; answer is read with at(),
// so a shorter answer column throws rather than reading past its end. Sorting makes the comparison
// ignore the order of rows.
std::vector<table_row> rows_of(const start& w)
{
    std::vector<table_row> rows;
    for (std::size_t r = 0; r < w.cond_name.size(); ++r)
        rows.emplace_back(w.cond_name[r], w.stimword[r], w.stimcolor[r], w.resp1word[r], w.resp1color[r], w.resp2word[r],
                          w.resp2color[r], w.answer.at(r));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Same field order as the window's rows and also sorted, so == between the two results compares
// the rows as multisets.
std::vector<table_row> rows_of(const task_contents& t)
{
    std::vector<table_row> rows;
    for (const task_row& r : t.rows)
        rows.emplace_back(r.cond_name, r.stimword, r.stimcolor, r.resp1word, r.resp1color, r.resp2word, r.resp2color, r.answer);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Key presses as a keyboard makes them; QTest::keyClicks knows only ASCII.
void type_into(QWidget& field, const QString& text)
{
    // ASCII goes through keyClick with a Latin-1 char; any other character is sent as a key event
    // with Key_unknown carrying the character as text, which the line edit inserts like typed
    // input.
    for (QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(&field, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Lists every file and directory at any depth, hidden ones included, but not "." or ".."; an empty
// list means the directory is empty.
QStringList files_under(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

}  // namespace

// Each test creates a test_seams first and then takes the window from start_(); seams.messages,
// seams.quits and seams.screen are what the tests read or set around it.
class test_start_window : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir_;
    // The working directory before the tests, restored in cleanupTestCase.
    QString old_dir_;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void new_window_state();
    void open_resets_run_state();
    void panel_placement_data();
    void panel_placement();
    void designed_controls_data();
    void designed_controls();
    void marks_centred_over_options_data();
    void marks_centred_over_options();
    void window_properties();
    void page_selection_data();
    void page_selection();
    void accessor_returns_the_one_window();
    void quit_paths_data();
    void quit_paths();
    void quit_area_on_top_of_the_panel_data();
    void quit_area_on_top_of_the_panel();
    void empty_id_is_refused();
    void id_is_accepted_data();
    void id_is_accepted();
    void login_field_and_tab_order();
    void glyphs_are_real_data();
    void glyphs_are_real();
    void arrows_point_their_way();
    void failures_stay_out_of_qt_data();
    void failures_stay_out_of_qt();
};

void test_start_window::initTestCase()
{
    // Quit paths must write nothing; any file would land here.
    QVERIFY(work_dir_.isValid());
    // The directory is saved before switching, so cleanup can return to it.
    old_dir_ = QDir::currentPath();
    // quit_paths later lists this directory and expects it to be empty.
    QVERIFY(QDir::setCurrent(work_dir_.path()));
}

void test_start_window::cleanupTestCase()
{
    // Leaves the temporary directory, which QTemporaryDir removes when the test object is
    // destroyed.
    QDir::setCurrent(old_dir_);
}

void test_start_window::new_window_state()
{
    // Nothing in this test binary shows a trial, so the reaction-time fields keep their start values.
    QCOMPARE(App().time1, 0.0);
    QCOMPARE(App().time2, 0.0);
    QCOMPARE(App().time3, 0.0);
    QCOMPARE(App().major_version, 2);
    QCOMPARE(App().minor_version, 0);
    QCOMPARE(App().bug_version, 0);
    QCOMPARE(App().non_release_version, 26);
    QCOMPARE(App().version_text(), QStringLiteral("2.0.0.26"));

    // Before the window opens the countdown is still 0.
    const run_state fresh;
    QCOMPARE(fresh.countdown, run_state::Integer(0));

    // The seams must exist before start_() so the window opens against them.
    test_seams seams;
    start& w = start_();
    QVERIFY(w.subid.isEmpty());
    QVERIFY(w.test_type.isEmpty());
    QCOMPARE(w.countdown, run_state::Integer(3));
    for (run_state::Integer v : {w.taskcountdown, w.trial, w.counter, w.score, w.whattask, w.cb})
        QCOMPARE(v, run_state::Integer(0));
    QCOMPARE(w.is_task_block, false);
    QCOMPARE(w.is_prac, false);

    for (const auto* column : {&w.resp1color, &w.stimword, &w.resp2word, &w.stimcolor, &w.resp2color, &w.resp1word,
                               &w.cond_name, &w.data_displayedword, &w.data_displayedwordcolor, &w.data_firstword,
                               &w.data_firstwordcolor, &w.data_secondword, &w.data_response, &w.data_secondwordcolor,
                               &w.data_condition})
        QVERIFY(column->empty());
    QVERIFY(w.randarray.empty());
    QVERIFY(w.data_trial_acc.empty());
    QVERIFY(w.data_trial_rt.empty());
    QVERIFY(w.data_trialScore.empty());
    // answer already holds 16 empty entries while every other column is empty; it does not follow
    // the size of the other columns.
    QCOMPARE(w.answer.size(), std::size_t(16));
    QVERIFY(std::all_of(w.answer.begin(), w.answer.end(), [](const QString& a) { return a.isEmpty(); }));

    const task_disp& t = *w.task_disp1;
    // All three task timers are off until a block starts.
    QCOMPARE(t.countd_tmr->mode(), int(platform::timer::off));
    QCOMPARE(t.task_countdown->mode(), int(platform::timer::off));
    QCOMPARE(t.fb_tmr->mode(), int(platform::timer::off));
    QCOMPARE(t.countd_tmr->period(), 1000);
    QCOMPARE(t.task_countdown->period(), 1000);
    QCOMPARE(t.fb_tmr->period(), 300);

    // A new window shows the login page.
    QCOMPARE(w.PagePanel1->value(), int(start::login_page));
    QCOMPARE(w.ProgressBar1->maximum_(), std::int64_t(100));
    QCOMPARE(w.ProgressBar1->value_(), 50.0);
    // A QProgressBar whose minimum equals its maximum draws a busy indicator, so the Qt range must
    // stay open while maximum_ and value_ hold the designed values.
    QVERIFY(w.ProgressBar1->maximum() > w.ProgressBar1->minimum());  // not the busy indicator
    QVERIFY(seams.messages.isEmpty());
    QVERIFY(seams.quits.empty());
}

// The open handler sets the start state itself rather than relying on the initial values.
void test_start_window::open_resets_run_state()
{
    test_seams seams;
    start& w = start_();
    // Every value the open handler should set is spoiled first, so each check after Event_Open
    // proves the handler writes it.
    w.countdown = 0;
    w.is_task_block = true;
    w.task_disp1->countd_tmr->set_mode(platform::timer::multiple);
    w.task_disp1->task_countdown->set_mode(platform::timer::multiple);
    w.task_disp1->fb_tmr->set_mode(platform::timer::single);
    w.PagePanel1->set_value(start::task_page);
    w.vers->setText(QString());

    // The handler is called directly, a second time for this window.
    w.Event_Open();

    QCOMPARE(w.countdown, run_state::Integer(3));
    QCOMPARE(w.is_task_block, false);
    QCOMPARE(w.task_disp1->countd_tmr->mode(), int(platform::timer::off));
    QCOMPARE(w.task_disp1->task_countdown->mode(), int(platform::timer::off));
    QCOMPARE(w.task_disp1->fb_tmr->mode(), int(platform::timer::off));
    QCOMPARE(w.PagePanel1->value(), int(start::login_page));
    // The version label is rebuilt from version_text.
    QCOMPARE(w.vers->text(), QStringLiteral("Vantrel task, v2.0.0.26"));
}

void test_start_window::panel_placement_data()
{
    QTest::addColumn<int>("screen_top");
    QTest::addColumn<int>("screen_width");
    QTest::addColumn<int>("screen_height");
    QTest::addColumn<QPoint>("panel");
    QTest::addColumn<QPoint>("quit_area");

    // (1920 - 1000) / 2 = 460 and (1080 - 800) / 2 = 140 centre the panel; the quit area sits at
    // 1920 - 100 = 1820.
    QTest::newRow("1920x1080") << 0 << 1920 << 1080 << QPoint(460, 140) << QPoint(1820, 0);
    // (768 - 800) / 2 = -16: the panel starts above the top edge and is not moved back inside.
    QTest::newRow("1366x768 taller panel, not clamped") << 0 << 1366 << 768 << QPoint(183, -16) << QPoint(1266, 0);
    // 365 / 2 = 182.5 becomes 182 and -33 / 2 = -16.5 becomes -16, not -17: the halves truncate
    // toward zero rather than flooring.
    QTest::newRow("1365x767 halves truncate toward zero") << 0 << 1365 << 767 << QPoint(182, -16) << QPoint(1265, 0);
    // (999 - 1000) / 2 = -0.5 becomes 0 and (599 - 800) / 2 = -100.5 becomes -100; the quit area
    // is at 999 - 100 = 899.
    QTest::newRow("999x599 -0.5 truncates to 0") << 0 << 999 << 599 << QPoint(0, -100) << QPoint(899, 0);
    // The panel keeps y = 140 while the quit area moves to y = 25, so only the quit area follows
    // the screen's top.
    QTest::newRow("screen top 25 moves only the quit area") << 25 << 1920 << 1080 << QPoint(460, 140) << QPoint(1820, 25);
}

void test_start_window::panel_placement()
{
    QFETCH(int, screen_top);
    QFETCH(int, screen_width);
    QFETCH(int, screen_height);
    QFETCH(QPoint, panel);
    QFETCH(QPoint, quit_area);

    test_seams seams;
    // The pretended screen as left, top, width, height; the left edge stays 0 in every row.
    seams.screen = {0, screen_top, screen_width, screen_height};
    start& w = start_();

    QCOMPARE(w.PagePanel1->pos(), panel);
    QCOMPARE(w.PagePanel1->size(), QSize(1000, 800));
    QCOMPARE(w.quitb->geometry(), QRect(quit_area, QSize(100, 20)));
    QVERIFY(w.isFullScreen());
#if defined(Q_OS_WIN)
    // On Windows the window takes its real monitor's size, so the size check can only run when
    // that monitor happens to match.
    if (w.screen() && w.screen()->size() != QSize(screen_width, screen_height))
        QSKIP("Windows sizes a full-screen window to its real monitor, not to the screen the test pretends");
#endif
    QCOMPARE(w.size(), QSize(screen_width, screen_height));
}

void test_start_window::designed_controls_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");          // -1: outside the pages
    QTest::addColumn<QRect>("place");       // in the designed parent's coordinates
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour");        // -1: not checked
    QTest::addColumn<int>("size");          // font size in designed units; 0: the system font; -1: not checked
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("alignment");     // horizontal; 0: not checked
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<bool>("shown");

    const int left = Qt::AlignLeft;
    const int centre = Qt::AlignHCenter;
    const int right = Qt::AlignRight;
    // Names each row after its path and puts the path in the first column; the remaining columns
    // follow through <<.
    auto row = [](const QString& path) -> QTestData& { return QTest::newRow(qPrintable(path)) << path; };

    // Screen 1920 x 1080: the open handler places the panel and the quit area.
    row("PagePanel1") << -1 << QRect(460, 140, 1000, 800) << skip_text << -1 << -1 << false << 0 << false << true;
    row("quitb") << -1 << QRect(1820, 0, 100, 20) << QString::fromUtf8("") << 0x000000 << 0 << false << left << false << true;

    row("PagePanel1/login_container1") << 0 << QRect(350, 323, 300, 155) << skip_text << -1 << -1 << false << 0 << false << true;
    // Pages are 0 login, 1 instructions, 2 task and 3 final.
    row("PagePanel1/task_disp1") << 2 << QRect(45, 200, 910, 400) << skip_text << -1 << -1 << false << 0 << false << true;
    // The clock is on the task page but hidden; its text "3" matches the countdown's start value.
    row("PagePanel1/task_disp1/clock_disp") << 2 << QRect(355, 100, 200, 220) << QString::fromUtf8("3") << 0xFFFFFF << 200 << true << centre << false << false;
    row("PagePanel1/instruc") << 1 << QRect(8, 37, 984, 706) << skip_text << -1 << -1 << false << 0 << false << true;
    row("PagePanel1/score_lbl") << 2 << QRect(880, 37, 100, 50) << QString::fromUtf8("Untitled") << 0xFFFFFF << 40 << true << centre << false << true;
    row("PagePanel1/ProgressBar1") << 2 << QRect(132, 63, 736, 20) << skip_text << -1 << -1 << false << 0 << false << true;
    // Size 0: the whole font must equal the application font.
    row("PagePanel1/score_lbl1") << 2 << QRect(880, 9, 100, 25) << QString::fromUtf8("Punktzahl") << 0xCACACA << 0 << false << centre << false << true;
    row("PagePanel1/score_lbl2") << 2 << QRect(20, 46, 100, 39) << QString::fromUtf8("verbleibende Zeit") << 0xCACACA << 0 << false << right << true << true;
    // Button rows leave colour or alignment unchecked with -1 or 0.
    row("PagePanel1/PushButton1") << 3 << QRect(381, 271, 239, 50) << QString::fromUtf8("OK") << -1 << 0 << false << 0 << false << true;
    row("PagePanel1/Label1") << 3 << QRect(126, 146, 748, 113) << QString::fromUtf8("Fertig! Klicken Sie ok") << 0xFFFFFF << 50 << true << centre << false << true;
    row("PagePanel1/vers") << 0 << QRect(0, 775, 300, 25) << QString::fromUtf8("Vantrel task, v2.0.0.26") << 0x5A5A5A << 0 << false << left << false << true;
    row("PagePanel1/vers1") << 0 << QRect(0, 755, 300, 25) << any_text << 0x5A5A5A << 0 << false << left << false << true;

    const QString login = QStringLiteral("PagePanel1/login_container1/");
    row(login + "textfield2") << 0 << QRect(20, 45, 260, 38) << QString::fromUtf8("") << 0x000000 << 25 << false << left << false << true;
    row(login + "button1") << 0 << QRect(160, 95, 120, 40) << QString::fromUtf8("OK") << 0x000000 << 20 << true << 0 << false << true;
    row(login + "button2") << 0 << QRect(20, 95, 120, 40) << QString::fromUtf8("Abbrechen") << 0x000000 << 20 << true << 0 << false << true;
    row(login + "Label1") << 0 << QRect(20, 13, 260, 20) << QString::fromUtf8("Identifikation eingeben") << 0x000000 << 0 << false << left << false << true;

    const QString instruc = QStringLiteral("PagePanel1/instruc/");
    row(instruc + "Button1") << 1 << QRect(342, 636, 300, 50) << QString::fromUtf8("I Understand") << 0x000000 << 16 << true << 0 << false << true;
    row(instruc + "stim_disp1") << 1 << QRect(42, 272, 900, 352) << skip_text << -1 << -1 << false << 0 << false << true;
    // The captions lie on the example panel, at (342, 272), (62, 604), (622, 604) of the container.
    row(instruc + "stim_disp1/instr_lbl(0)") << 1 << QRect(300, 0, 300, 20) << QString::fromUtf8("Untitled") << 0xFFFFFF << 12 << false << centre << false << true;
    // The example panel is at (42, 272) of the container, so (62, 604) becomes (20, 332) and (622,
    // 604) becomes (580, 332).
    row(instruc + "stim_disp1/instr_lbl(1)") << 1 << QRect(20, 332, 300, 20) << QString::fromUtf8("Untitled") << 0xFFFFFF << 12 << false << centre << false << true;
    row(instruc + "stim_disp1/instr_lbl(2)") << 1 << QRect(580, 332, 300, 20) << QString::fromUtf8("Untitled") << 0xFFFFFF << 12 << false << centre << false << true;
    row(instruc + "instructions_lbl") << 1 << QRect(20, 20, 944, 240) << QString::fromUtf8("instructions will go here") << 0xFFFFFF << 25 << false << left << true << true;

    const QString task = QStringLiteral("PagePanel1/task_disp1/");
    row(task + "Button2") << 2 << QRect(461, 323, 300, 50) << QString::fromUtf8("Start the game") << 0x000000 << 16 << true << 0 << false << true;
    row(task + "instr_but") << 2 << QRect(149, 323, 300, 50) << QString::fromUtf8("Instruktionen nochmal anzeigen") << 0x000000 << 16 << true << 0 << false << true;
    row(task + "stim_disp1") << 2 << QRect(6, 2, 900, 352) << skip_text << -1 << -1 << false << 0 << false << true;

    // Both stimulus-and-response panels share one design.
    for (const auto& [panel, page] : {std::pair{instruc + "stim_disp1/", 1}, std::pair{task + "stim_disp1/", 2}}) {
        row(panel + "stimword_lbl") << page << QRect(43, 11, 815, 100) << QString::fromUtf8("RED") << 0xFF2600 << 80 << true << centre << false << true;
        row(panel + "fb1") << page << QRect(150, 174, 600, 40) << skip_text << -1 << -1 << false << 0 << false << true;
        row(panel + "resp_but(0)") << page << QRect(0, 226, 400, 100) << QString::fromUtf8("RED") << 0xFF2600 << 80 << true << centre << false << true;
        row(panel + "resp_but(1)") << page << QRect(500, 226, 400, 100) << QString::fromUtf8("RED") << 0xFF2600 << 80 << true << centre << false << true;
        // fb1 is at x = 150 of the panel, so the left mark spans 150 to 250 and the right mark 650
        // to 750 in panel coordinates.
        row(panel + "fb1/left_fb") << page << QRect(0, 0, 100, 40) << QString::fromUtf8("\u2717") << 0xFF2600 << 40 << true << centre << false << true;
        row(panel + "fb1/right_fb") << page << QRect(500, 0, 100, 40) << QString::fromUtf8("\u2713") << 0x00F900 << 40 << true << centre << false << true;
    }
}

void test_start_window::designed_controls()
{
    QFETCH(QString, path);
    QFETCH(int, page);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(int, colour);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(int, alignment);
    QFETCH(bool, multiline);
    QFETCH(bool, shown);

    test_seams seams;
    start& w = start_();
    // control() gives null for a missing, misplaced or ambiguous path, which the message below
    // spells out.
    QWidget* c = control(w, path);
    QVERIFY2(c, "missing, misnamed, under the wrong parent, or not unique");

    QCOMPARE(page_of(w, c), page);
    // Mapping to the designed parent rather than the real parent puts a control on a page in the
    // panel's coordinates, matching the table.
    QCOMPARE(QRect(c->mapTo(designed_parent(c), QPoint(0, 0)), c->size()), place);
    if (text == any_text)
        QVERIFY(!text_of(c).isEmpty());
    else if (text != skip_text)
        QCOMPARE(text_of(c), text);
    if (colour >= 0)
        QCOMPARE(platform::text_colour(c), std::uint32_t(colour));
    // Size 0 compares the whole font with the application font; a positive size compares only the
    // size through platform::font_size. Bold, italic and underline are checked only when the size
    // is checked.
    if (size >= 0) {
        if (size == 0)
            QCOMPARE(c->font(), QApplication::font());
        else
            QCOMPARE(platform::font_size(c), size);
        QCOMPARE(c->font().bold(), bold);
        QVERIFY(!c->font().italic());
        QVERIFY(!c->font().underline());
    }
    if (alignment != 0)
        QCOMPARE(horizontal_alignment(c), alignment);
    // Word wrap is checked for labels only; the multiline column is ignored for other widgets.
    if (auto* l = qobject_cast<QLabel*>(c))
        QCOMPARE(l->wordWrap(), multiline);
    // isHidden reads the widget's own flag, so a control on a page not shown now still counts as
    // shown; only an explicit hide, as on clock_disp, fails it.
    QCOMPARE(!c->isHidden(), shown);
    QVERIFY(c->isEnabled());
}

void test_start_window::marks_centred_over_options_data()
{
    QTest::addColumn<QString>("panel");
    QTest::newRow("worked example") << QStringLiteral("PagePanel1/instruc/stim_disp1");
    QTest::newRow("live panel") << QStringLiteral("PagePanel1/task_disp1/stim_disp1");
}

void test_start_window::marks_centred_over_options()
{
    QFETCH(QString, panel);
    test_seams seams;
    start& w = start_();
    auto* p = dynamic_cast<stim_disp*>(control(w, panel));
    QVERIFY(p);

    // Horizontal centre in panel coordinates with integer halving: a width of 100 adds 50, a width
    // of 400 adds 200.
    auto centre_x = [p](const QWidget* c) { return c->mapTo(p, QPoint(0, 0)).x() + c->width() / 2; };
    // The left mark: 150 + 0 + 50 = 200, the same centre as resp_but[0] at 0 + 200.
    QCOMPARE(centre_x(p->fb1->left_fb), 200);
    // The right mark: 150 + 500 + 50 = 700, the same as resp_but[1] at 500 + 200.
    QCOMPARE(centre_x(p->fb1->right_fb), 700);
    QCOMPARE(centre_x(p->resp_but[0]), 200);
    QCOMPARE(centre_x(p->resp_but[1]), 700);
    // Gap between a mark's bottom and the options' top: marks end at 174 + 40 = 214 and the
    // buttons start at 226, a gap of 12.
    for (const QWidget* mark : {p->fb1->left_fb, p->fb1->right_fb})
        QCOMPARE(p->resp_but[0]->y() - (mark->mapTo(p, QPoint(0, 0)).y() + mark->height()), 12);
}

void test_start_window::window_properties()
{
    test_seams seams;
    start& w = start_();
    QVERIFY(w.isWindow());
    QCOMPARE(w.windowTitle(), QStringLiteral("Ostrel"));
    QVERIFY(w.autoFillBackground());
    // The alpha byte is masked off, so only the colour must be black.
    QCOMPARE(w.palette().color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFFu, 0x000000u);
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    QVERIFY(w.isVisible());
    QVERIFY(w.isFullScreen());
    // Equal minimum and maximum sizes fix the window's size.
    QCOMPARE(w.minimumSize(), w.maximumSize());  // not resizable

    // Only this instance of the login container paints a background.
    QVERIFY(w.login_container1->autoFillBackground());
    QCOMPARE(w.login_container1->palette().color(QPalette::Window).rgb() & 0xFFFFFFu, 0xBFBFBFu);
    // PushButton1 on the final page is the default button.
    QVERIFY(w.PushButton1->isDefault());
}

void test_start_window::page_selection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("final -> login") << 3 << 0;
    QTest::newRow("login -> instructions") << 0 << 1;
    QTest::newRow("instructions -> task") << 1 << 2;
    QTest::newRow("task -> instructions") << 2 << 1;
    QTest::newRow("task -> final") << 2 << 3;
    QTest::newRow("task -> task") << 2 << 2;
}

void test_start_window::page_selection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    test_seams seams;
    start& w = start_();
    // Taken before any switch, to prove page changes leave the quit area in place.
    const QRect quit_area = w.quitb->geometry();

    // Each control with the page it lies on; a control must be visible exactly when its page is
    // the selected one.
    const std::vector<std::pair<QWidget*, int>> on_pages{
        {w.login_container1, 0}, {w.vers, 0}, {w.vers1, 0}, {w.instruc, 1},
        {w.task_disp1, 2}, {w.score_lbl, 2}, {w.ProgressBar1, 2}, {w.score_lbl1, 2}, {w.score_lbl2, 2},
        {w.Label1, 3}, {w.PushButton1, 3}};
    // Selecting from first and then to tests the change between the two; "task -> task" selects
    // the same page twice.
    w.PagePanel1->set_value(from);
    w.PagePanel1->set_value(to);

    QCOMPARE(w.PagePanel1->value(), to);
    // isVisible needs every ancestor shown too, so controls on the pages not selected must report
    // false.
    for (const auto& [c, page] : on_pages)
        QVERIFY2(c->isVisible() == (page == to), qPrintable(c->objectName()));
    // The clock stays hidden even on the task page.
    QVERIFY(!w.clock_disp->isVisible());
    // The quit area lies outside the pages and stays visible and unmoved on every page.
    QVERIFY(w.quitb->isVisible());
    QCOMPARE(w.quitb->geometry(), quit_area);
}

void test_start_window::accessor_returns_the_one_window()
{
    test_seams seams;
    start& first = start_();
    // Every value is changed so the second call can show nothing was reset.
    first.subid = QStringLiteral("P7");
    first.countdown = 1;
    first.score = -3;
    first.PagePanel1->set_value(start::task_page);
    first.vers->setText(QStringLiteral("changed"));

    start& again = start_();
    QCOMPARE(&again, &first);
    // The open handler did not run again.
    QCOMPARE(again.subid, QStringLiteral("P7"));
    QCOMPARE(again.countdown, run_state::Integer(1));
    QCOMPARE(again.score, run_state::Integer(-3));
    QCOMPARE(again.PagePanel1->value(), int(start::task_page));
    QCOMPARE(again.vers->text(), QStringLiteral("changed"));

    int windows = 0;
    // Counts top-level widgets that are start windows; there must be exactly one.
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += dynamic_cast<start*>(top) ? 1 : 0;
    QCOMPARE(windows, 1);
}

void test_start_window::quit_paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPoint>("at");  // press position on the quit area

    QTest::newRow("final page OK") << QStringLiteral("PushButton1") << 3 << QPoint();
    QTest::newRow("login Abbrechen") << QStringLiteral("button2") << 0 << QPoint();
    // Press points on the 100 x 20 quit area: its middle, its top-left pixel (0, 0) and its
    // bottom-right pixel (99, 19), so both edges count.
    QTest::newRow("quit area on the login page") << QStringLiteral("quitb") << 0 << QPoint(50, 10);
    QTest::newRow("quit area on the instructions page") << QStringLiteral("quitb") << 1 << QPoint(0, 0);
    QTest::newRow("quit area during a block") << QStringLiteral("quitb") << 2 << QPoint(99, 19);
    QTest::newRow("quit area on the final page") << QStringLiteral("quitb") << 3 << QPoint(50, 10);
}

void test_start_window::quit_paths()
{
    QFETCH(QString, path);
    QFETCH(int, page);
    QFETCH(QPoint, at);

    test_seams seams;
    start& w = start_();
    // For any page past the login, a real login with "P1" runs first and the page is then forced,
    // so the quit happens with set-up data present.
    if (page > 0) {
        // A participant who got past the login, with a block in progress on the task page.
        QTest::keyClicks(w.login_container1->textfield2, QStringLiteral("P1"));
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
        // Only the task-page row has a block in progress.
        w.is_task_block = page == 2;
        w.trial = 5;
        w.PagePanel1->set_value(page);
    }
    QCOMPARE(w.PagePanel1->value(), page);
    // Timer modes before the quit; the quit must leave them as they were.
    const std::vector<int> modes{w.task_disp1->countd_tmr->mode(), w.task_disp1->task_countdown->mode(),
                                 w.task_disp1->fb_tmr->mode()};

    if (path == u"PushButton1")
        QTest::mouseClick(w.PushButton1, Qt::LeftButton);
    else if (path == u"button2")
        QTest::mouseClick(w.login_container1->button2, Qt::LeftButton);
    else
        QTest::mousePress(w.quitb, Qt::LeftButton, {}, at);

    // Exactly one quit request, carrying 0, and no message box.
    QCOMPARE(seams.quits, std::vector<int>{0});
    QVERIFY(seams.messages.isEmpty());
    // Nothing may be written into the working directory, which initTestCase made an empty
    // temporary one.
    QCOMPARE(files_under(QDir::currentPath()), QStringList());
    QCOMPARE((std::vector<int>{w.task_disp1->countd_tmr->mode(), w.task_disp1->task_countdown->mode(),
                               w.task_disp1->fb_tmr->mode()}),
             modes);
    // Quitting does not change the page.
    QCOMPARE(w.PagePanel1->value(), page);
}

void test_start_window::quit_area_on_top_of_the_panel_data()
{
    QTest::addColumn<int>("screen_width");
    QTest::addColumn<int>("screen_height");
    QTest::newRow("1920x1080") << 1920 << 1080;
    QTest::newRow("999x599, panel under the quit area") << 999 << 599;
}

// The screen's top-right corner belongs to the quit area even where the page panel extends under it.
void test_start_window::quit_area_on_top_of_the_panel()
{
    QFETCH(int, screen_width);
    QFETCH(int, screen_height);
    test_seams seams;
    seams.screen = {0, 0, screen_width, screen_height};
    start& w = start_();

    // The window's top-right pixel: at 1920 wide that is x = 1919, which lies inside the quit
    // area's span of 1820 to 1919.
    const QPoint corner(screen_width - 1, 0);
    // childAt gives the topmost child at that point; at 999 x 599 the panel spans x 0 to 999 and y
    // -100 to 699 and also covers the corner, so the quit area must sit above it.
    QWidget* hit = w.childAt(corner);
    QCOMPARE(hit, static_cast<QWidget*>(w.quitb));
    // The corner is mapped into the quit area's coordinates: x = 1919 - 1820 = 99, y = 0 at 1920 x
    // 1080.
    QTest::mousePress(hit, Qt::LeftButton, {}, hit->mapFrom(&w, corner));
    QCOMPARE(seams.quits, std::vector<int>{0});
}

void test_start_window::empty_id_is_refused()
{
    test_seams seams;
    start& w = start_();
    login_container& login = *w.login_container1;

    // Two presses each add one identical message, so a refusal neither blocks later presses nor
    // changes its text.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(login.button1, Qt::LeftButton);
        QCOMPARE(seams.messages.size(), press);
        QCOMPARE(seams.messages.last(), QStringLiteral("Please enter an ID to continue"));
    }
    QCOMPARE(w.PagePanel1->value(), int(start::login_page));
    QVERIFY(w.subid.isEmpty());
    QVERIFY(w.test_type.isEmpty());
    QCOMPARE(w.whattask, run_state::Integer(0));
    // No set-up ran.
    QVERIFY(w.cond_name.empty());
    QVERIFY(w.data_condition.empty());
    QCOMPARE(w.instruc->Button1->text(), QStringLiteral("I Understand"));
    QCOMPARE(w.ProgressBar1->maximum_(), std::int64_t(100));
    QVERIFY(seams.quits.empty());
}

void test_start_window::id_is_accepted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << QStringLiteral("P01");
    // Blanks alone are accepted: only an empty field is refused, and the ID is not trimmed.
    QTest::newRow("blanks only") << QStringLiteral("   ");
    QTest::newRow("leading and trailing blanks") << QStringLiteral(" a b ");
    QTest::newRow("other characters") << QStringLiteral("Jörg/7.x €\u1405");
}

void test_start_window::id_is_accepted()
{
    QFETCH(QString, typed);
    test_seams seams;
    start& w = start_();
    // Values the login must overwrite.
    w.cb = 5;
    w.whattask = 3;
    w.test_type = QStringLiteral("sm");

    // type_into sends non-ASCII characters as real key events, which keyClicks cannot.
    type_into(*w.login_container1->textfield2, typed);
    QCOMPARE(w.login_container1->textfield2->text(), typed);
    QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);

    QVERIFY(seams.messages.isEmpty());
    // The ID is kept exactly as typed, blanks and all.
    QCOMPARE(w.subid, typed);
    QCOMPARE(w.cb, run_state::Integer(0));
    QCOMPARE(w.whattask, run_state::Integer(1));
    QCOMPARE(w.test_type, QStringLiteral("dt"));
    QCOMPARE(w.is_prac, true);
    QCOMPARE(w.PagePanel1->value(), int(start::instructions_page));

    // The colour-word practice set-up ran.
    for (std::size_t n : {w.cond_name.size(), w.stimword.size(), w.stimcolor.size(), w.resp1word.size(), w.resp1color.size(),
                          w.resp2word.size(), w.resp2color.size(), w.answer.size(), w.randarray.size()})
        QCOMPARE(n, std::size_t(16));
    // The window's rows equal the task table's rows, ignoring order, which randomisation may
    // change.
    QVERIFY(rows_of(w) == rows_of(colour_word_task()));
    // Every per-trial data column is sized to 401 entries before any trial runs.
    for (std::size_t n : {w.data_displayedword.size(), w.data_displayedwordcolor.size(), w.data_firstword.size(),
                          w.data_firstwordcolor.size(), w.data_secondword.size(), w.data_response.size(),
                          w.data_secondwordcolor.size(), w.data_trial_acc.size(), w.data_trial_rt.size(),
                          w.data_trialScore.size(), w.data_condition.size()})
        QCOMPARE(n, std::size_t(401));

    const instruc_disp& page = *w.instruc;
    QCOMPARE(page.instructions_lbl->text(), practice_text);
    // The login also relabels the buttons for the practice block.
    QCOMPARE(page.Button1->text(), QStringLiteral("Starte Übung"));
    QCOMPARE(w.task_disp1->Button2->text(), QStringLiteral("Starte Übungsdurchgänge"));
    // The progress bar's range becomes 30 and it starts full.
    QCOMPARE(w.ProgressBar1->maximum_(), std::int64_t(30));
    QCOMPARE(w.ProgressBar1->value_(), 30.0);
    const stim_disp& example = *page.stim_disp1;
    QCOMPARE(example.stimword_lbl->text(), QStringLiteral("ROT"));
    QCOMPARE(example.stimword_lbl->text_colour(), 0x0000FFu);
    QCOMPARE(example.resp_but[0]->text(), QStringLiteral("ROT"));
    QCOMPARE(example.resp_but[0]->text_colour(), 0x0000FFu);
    QCOMPARE(example.resp_but[1]->text(), QStringLiteral("BLAU"));
    QCOMPARE(example.resp_but[1]->text_colour(), 0xFF0000u);
    QCOMPARE(page.instr_lbl[0]->text(), QStringLiteral("Wort hat eine blaue Farbe"));
    QCOMPARE(page.instr_lbl[1]->text(), QStringLiteral("falsche Antwort"));
    QCOMPARE(page.instr_lbl[2]->text(), QStringLiteral("richtige Antwort"));

    // The login prepares; the block starts later.
    QCOMPARE(w.countdown, run_state::Integer(3));
    QCOMPARE(w.is_task_block, false);
    QCOMPARE(w.trial, run_state::Integer(0));
    QCOMPARE(w.task_disp1->countd_tmr->mode(), int(platform::timer::off));
    QCOMPARE(w.task_disp1->task_countdown->mode(), int(platform::timer::off));
    QCOMPARE(w.task_disp1->fb_tmr->mode(), int(platform::timer::off));
    QVERIFY(seams.quits.empty());
}

void test_start_window::login_field_and_tab_order()
{
    test_seams seams;
    start& w = start_();
    login_container& login = *w.login_container1;
    // The ID field starts empty, shows a placeholder, echoes normally and has no mask.
    QVERIFY(login.textfield2->text().isEmpty());
    QCOMPARE(login.textfield2->placeholderText(), QStringLiteral("Identifikation eingeben"));
    QCOMPARE(login.textfield2->echoMode(), QLineEdit::Normal);
    QVERIFY(!login.textfield2->isReadOnly());
    QVERIFY(login.textfield2->inputMask().isEmpty());
    // No length limit: Qt's default would cut a pasted ID at 32767 characters.
    const QString long_id(40000, u'x');
    // 40000 characters go in and come back whole, so the length limit is larger than that.
    login.textfield2->setText(long_id);
    QCOMPARE(login.textfield2->text(), long_id);
    login.textfield2->clear();
    // The field's base is white.
    QCOMPARE(login.textfield2->palette().color(QPalette::Base).rgb() & 0xFFFFFFu, 0xFFFFFFu);

    // Tab walks the login page's controls in order and stays on the page.
    login.textfield2->setFocus();
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(login.textfield2));
    // Tab goes to OK, then Abbrechen, then back to the ID field, so focus wraps within the login
    // controls.
    const std::vector<QWidget*> order{login.button1, login.button2, login.textfield2};
    for (QWidget* next : order) {
        // Each Tab goes to whichever widget holds focus now.
        QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
        QCOMPARE(w.focusWidget(), next);
    }
}

void test_start_window::glyphs_are_real_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");

    // Five copies of each character, as the stimulus shows them.
    const QString right_arrows(5, QChar(0x1405));
    const QString left_arrows(5, QChar(0x140A));
    QTest::newRow("live stimulus, right arrows") << QStringLiteral("live stimulus") << right_arrows;
    QTest::newRow("live stimulus, left arrows") << QStringLiteral("live stimulus") << left_arrows;
    QTest::newRow("live left option, mixed arrows") << QStringLiteral("live option") << QStringLiteral("\u140A\u140A\u1405\u140A\u140A");
    QTest::newRow("example stimulus, one arrow") << QStringLiteral("example stimulus") << QStringLiteral("\u1405");
    QTest::newRow("live left mark, cross") << QStringLiteral("live left mark") << QStringLiteral("\u2717");
    QTest::newRow("live left mark, check") << QStringLiteral("live left mark") << QStringLiteral("\u2713");
    QTest::newRow("live right mark, check") << QStringLiteral("live right mark") << QStringLiteral("\u2713");
    QTest::newRow("example right mark, cross") << QStringLiteral("example right mark") << QStringLiteral("\u2717");
}

// Font fallback can make QFontMetrics claim a glyph the drawn font lacks; the laid-out glyph runs show
// what is really drawn.
void test_start_window::glyphs_are_real()
{
    QFETCH(QString, where);
    QFETCH(QString, text);
    test_seams seams;
    start& w = start_();
    const stim_disp& live = *w.task_disp1->stim_disp1;
    const stim_disp& example = *w.instruc->stim_disp1;
    // Row names mapped to the labels that show the text; an unknown name gives null, caught just
    // below.
    const QMap<QString, QLabel*> labels{
        {QStringLiteral("live stimulus"), live.stimword_lbl},     {QStringLiteral("live option"), live.resp_but[0]},
        {QStringLiteral("example stimulus"), example.stimword_lbl}, {QStringLiteral("live left mark"), live.fb1->left_fb},
        {QStringLiteral("live right mark"), live.fb1->right_fb},  {QStringLiteral("example right mark"), example.fb1->right_fb},
    };
    QLabel* label = labels.value(where);
    QVERIFY(label);
    // The label's own font is used, so fallback picks fonts as the label would when drawing.
    const QFont font = label->font();

    // One line with no width limit keeps the whole text in a single line; glyphRuns then gives one
    // run for each font actually used.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        QVERIFY(raw.isValid());
        for (quint32 index : run.glyphIndexes())
            QVERIFY2(index != 0, qPrintable(QStringLiteral("missing glyph in %1").arg(raw.familyName())));
        glyphs += run.glyphIndexes().size();
        // Every run's font must support every character of the whole text, not just its own run's
        // characters, so one font alone must cover all of it.
        for (QChar ch : text)
            QVERIFY2(raw.supportsCharacter(ch), qPrintable(QStringLiteral("%1 lacks U+%2").arg(raw.familyName()).arg(ch.unicode(), 4, 16, QLatin1Char('0'))));
        for (quint32 index : raw.glyphIndexesForString(text))
            QVERIFY(index != 0);
    }
    // One glyph per character: no character is dropped, merged or split. The counts match because
    // each test character is a single UTF-16 unit.
    QCOMPARE(glyphs, text.size());
}

// A missing-glyph box is symmetric; a drawn arrow has its broad end at its back.
void test_start_window::arrows_point_their_way()
{
    test_seams seams;
    start& w = start_();
    platform::label& stimulus = *w.task_disp1->stim_disp1->stimword_lbl;
    // White text on the black background makes the glyph the only bright area for bright_ink.
    stimulus.set_text_colour(0xFFFFFF);

    // Each text is set and then grabbed, so the two measurements come from the same label and
    // font.
    stimulus.setText(QStringLiteral("\u1405"));
    const ink_spread right = bright_ink(stimulus);
    stimulus.setText(QStringLiteral("\u140A"));
    const ink_spread left = bright_ink(stimulus);

    // More than 100 bright pixels rules out an empty or almost empty drawing.
    QVERIFY(right.pixels > 100);
    QVERIFY(left.pixels > 100);
    // The 2-pixel margin keeps antialiasing noise from passing a shape that is really symmetric.
    QVERIFY2(right.centroid_x < right.box_centre_x - 2, "right arrow drawn without its broad end on the left");
    QVERIFY2(left.centroid_x > left.box_centre_x + 2, "left arrow drawn without its broad end on the right");
}

void test_start_window::failures_stay_out_of_qt_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("guarded, std::exception") << QStringLiteral("guarded std");
    QTest::newRow("guarded, anything else") << QStringLiteral("guarded other");
    QTest::newRow("label mouse_down") << QStringLiteral("label");
    QTest::newRow("bevel button action") << QStringLiteral("button");
}

void test_start_window::failures_stay_out_of_qt()
{
    QFETCH(QString, where);
    test_seams seams;
    start& w = start_();

    if (where == u"guarded std") {
        // guarded runs the callable and turns a std::exception into one message that includes its
        // what() text.
        platform::guarded([] { throw std::runtime_error("boom"); });
    } else if (where == u"guarded other") {
        // A thrown value that is not a std::exception still gives exactly one message, but has no
        // text to look for, so the "boom" check is skipped for this row.
        platform::guarded([] { throw 42; });
    } else if (where == u"label") {
        // quitb's press handler is replaced, so the exception comes from inside the platform
        // label's own mouse handling.
        w.quitb->mouse_down = [](int, int) { throw std::runtime_error("boom"); };
        QTest::mousePress(w.quitb, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        // The exception comes from the bevel button's action, run by a real click.
        w.login_container1->button1->action = [] { throw std::runtime_error("boom"); };
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
    }
    // Each failure leads to exactly one message.
    QCOMPARE(seams.messages.size(), 1);
    if (where != u"guarded other")
        QVERIFY(seams.messages.first().contains(QStringLiteral("boom")));
    // A failure does not end the program: no quit is requested.
    QVERIFY(seams.quits.empty());
}

VANTREL_TEST_MAIN(test_start_window)
#include "test_start_window.moc"

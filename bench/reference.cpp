// The benchmark's same-run control: the smallest Qt Widgets program that shows the battery's kinds
// of trial (colour words; arrow strings; an arrow at the left or right end over "LINKS" and
// "RECHTS") in the same places, fonts and colours as vantrel's live panel and answers presses the
// same way. It paints each trial at once (repaint, then an X flush) and only then reads the onset
// clock, so whatever error and delay the probe measures on it belong to Qt, the X server and the
// machine; how long that paint and flush took is kept per trial. Each task's trials form a segment
// of --seconds; between segments the panel is dark for a second, as after a block. vantrel_probe
// plays it exactly as it plays the program; it writes its own small CSV at the end. Built for
// Windows it flushes GDI's batch instead of the X connection (under Wine, the X11 driver's flush)
// and uses the program's Windows fonts.
//
//   vantrel_reference [--seconds N] [--tasks STROOP,FLANKER,SIMON] [--out FILE] [--seed N]

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// steady_clock is CLOCK_MONOTONIC on Linux, the probe's clock, so the raw readings can be set
// against what the probe saw. On Windows it is QueryPerformanceCounter, whose origin under Wine
// need not be CLOCK_MONOTONIC's (analyse.py checks).
std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t blue = 0x0000FF;
constexpr std::uint32_t white = 0xFFFFFF;

enum class task { stroop, flanker, simon };

const char* task_name(task t)
{
    switch (t) {
    case task::stroop: return "STROOP";
    case task::flanker: return "FLANKER";
    case task::simon: return "SIMON";
    }
    return "?";
}

// The flanker's and the Simon task's rows as the program's tables give them; "right" is the
// option (0 left, 1 right) that scores. U+1405 points right, U+140A left.
struct arrow_row {
    const char16_t* stimulus;
    const char16_t* left;
    const char16_t* right;
    int right_option;
    Qt::Alignment place;  // the Simon arrow's end of the stimulus label
};

#define R5 u"\u1405\u1405\u1405\u1405\u1405"
#define L5 u"\u140A\u140A\u140A\u140A\u140A"
#define RRLRR u"\u1405\u1405\u140A\u1405\u1405"
#define LLRLL u"\u140A\u140A\u1405\u140A\u140A"
constexpr arrow_row flanker_rows[] = {
    {R5, L5, R5, 1, Qt::AlignHCenter},       {R5, R5, L5, 0, Qt::AlignHCenter},
    {L5, L5, R5, 0, Qt::AlignHCenter},       {L5, R5, L5, 1, Qt::AlignHCenter},
    {R5, LLRLL, RRLRR, 0, Qt::AlignHCenter}, {R5, RRLRR, LLRLL, 1, Qt::AlignHCenter},
    {L5, LLRLL, RRLRR, 1, Qt::AlignHCenter}, {L5, RRLRR, LLRLL, 0, Qt::AlignHCenter},
    {RRLRR, L5, R5, 1, Qt::AlignHCenter},    {RRLRR, R5, L5, 0, Qt::AlignHCenter},
    {LLRLL, L5, R5, 0, Qt::AlignHCenter},    {LLRLL, R5, L5, 1, Qt::AlignHCenter},
    {RRLRR, LLRLL, RRLRR, 0, Qt::AlignHCenter}, {RRLRR, RRLRR, LLRLL, 1, Qt::AlignHCenter},
    {LLRLL, LLRLL, RRLRR, 1, Qt::AlignHCenter}, {LLRLL, RRLRR, LLRLL, 0, Qt::AlignHCenter},
};
#undef R5
#undef L5
#undef RRLRR
#undef LLRLL
constexpr arrow_row simon_rows[] = {
    {u"\u140A", u"RECHTS", u"LINKS", 1, Qt::AlignRight}, {u"\u1405", u"RECHTS", u"LINKS", 0, Qt::AlignLeft},
    {u"\u1405", u"RECHTS", u"LINKS", 0, Qt::AlignRight}, {u"\u140A", u"RECHTS", u"LINKS", 1, Qt::AlignLeft},
    {u"\u1405", u"LINKS", u"RECHTS", 1, Qt::AlignRight}, {u"\u140A", u"LINKS", u"RECHTS", 0, Qt::AlignLeft},
    {u"\u140A", u"LINKS", u"RECHTS", 0, Qt::AlignRight}, {u"\u1405", u"LINKS", u"RECHTS", 1, Qt::AlignLeft},
};

void set_colour(QWidget* w, std::uint32_t rgb)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::WindowText, QColor::fromRgb(rgb));
    w->setPalette(p);
}

void set_background(QWidget* w, std::uint32_t rgb)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Window, QColor::fromRgb(rgb));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel* text_label(QWidget* parent, const QRect& r, int pixel_size, bool opaque)
{
    auto* l = new QLabel(parent);
    l->setGeometry(r);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->setAutoFillBackground(opaque);
    QFont f = l->font();
    f.setPixelSize(pixel_size);
    f.setBold(true);
    l->setFont(f);
    return l;
}

class option_label : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> pressed;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        e->accept();
        if (pressed)
            pressed();
    }
};

struct options {
    int seconds = 120;  // each segment's
    std::vector<task> tasks{task::stroop, task::flanker, task::simon};
    std::string out = "reference.csv";
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
};

// A comma-separated list of STROOP, FLANKER and SIMON, played in that order.
std::vector<task> parse_tasks(const std::string& list)
{
    std::vector<task> tasks;
    std::size_t from = 0;
    while (from <= list.size()) {
        std::size_t comma = list.find(',', from);  // no std::min: windows.h may define min
        if (comma == std::string::npos)
            comma = list.size();
        const std::string name = list.substr(from, comma - from);
        if (name == "STROOP") tasks.push_back(task::stroop);
        else if (name == "FLANKER") tasks.push_back(task::flanker);
        else if (name == "SIMON") tasks.push_back(task::simon);
        else throw std::runtime_error("unknown task " + name + " (STROOP, FLANKER, SIMON)");
        from = comma + 1;
    }
    if (!std::is_sorted(tasks.begin(), tasks.end()) || std::adjacent_find(tasks.begin(), tasks.end()) != tasks.end())
        throw std::runtime_error("--tasks lists each task once, in the order STROOP, FLANKER, SIMON");
    return tasks;
}

options parse(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--seconds") o.seconds = std::stoi(v);
        else if (a == "--out") o.out = v;
        else if (a == "--seed") o.seed = std::stoull(v);
        else if (a == "--tasks") o.tasks = parse_tasks(v);
        else throw std::runtime_error("unknown argument " + a);
    }
    if (o.seconds < 1)
        throw std::runtime_error("--seconds must be at least 1");
    return o;
}

struct row {
    int trial;  // within its segment, from 1
    int response;  // 0 left, 1 right
    std::int64_t onset_ns;
    std::int64_t press_ns;
    task kind;
    std::int64_t paint_ns;  // the trial's repaint and flush
};

class reference {
public:
    explicit reference(const options& o) : opt_(o), rng_(o.seed)
    {
#ifndef Q_OS_WIN
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            throw std::runtime_error("needs the xcb platform (QT_QPA_PLATFORM=xcb)");
        xcb_ = x11->connection();
#endif

        // Logical pixels: with QT_SCALE_FACTOR the whole layout scales as the program's does.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        window_.setWindowTitle(QStringLiteral("vantrel reference"));
        set_background(&window_, 0x000000);
        window_.setFixedSize(screen.size());
        window_.move(screen.topLeft());

        // The same places as the program: its 1000 x 800 page panel is centred (its top above the
        // screen when the screen is lower than 800), the live panel sits at 51,202 inside it.
        const int pl = static_cast<int>(screen.width() * 0.5 - 500.0);
        const int pt = static_cast<int>(screen.height() * 0.5 - 400.0);
        // The task page's captions, which the probe takes as "a block is on screen" (the upper one
        // lies above a screen scaled to less than 800 logical pixels in height).
        caption_ = new QLabel(QStringLiteral("Punktzahl"), &window_);
        caption_->setGeometry(pl + 880, pt + 9, 100, 25);
        caption_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        set_colour(caption_, 0xCACACA);
        time_caption_ = new QLabel(QStringLiteral("verbleibende Zeit"), &window_);
        time_caption_->setGeometry(pl + 20, pt + 46, 100, 39);
        time_caption_->setWordWrap(true);
        time_caption_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        set_colour(time_caption_, 0xCACACA);

        panel_ = new QWidget(&window_);
        panel_->setGeometry(pl + 51, pt + 202, 900, 352);
        stimulus_ = text_label(panel_, QRect(43, 11, 815, 100), 80, true);
        for (int i = 0; i < 2; ++i) {
            auto* option = new option_label(panel_);
            option->setGeometry(i == 0 ? 0 : 500, 226, 400, 100);
            option->setTextFormat(Qt::PlainText);
            option->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            QFont f = option->font();
            f.setPixelSize(80);
            f.setBold(true);
            option->setFont(f);
            option->pressed = [this, i] { press(i); };
            options_[i] = option;
            marks_[i] = text_label(panel_, QRect(i == 0 ? 150 : 650, 174, 100, 40), 40, true);
            marks_[i]->setVisible(false);
        }
        panel_->setVisible(false);

        feedback_.setTimerType(Qt::PreciseTimer);
        feedback_.setSingleShot(true);
        feedback_.setInterval(300);
        QObject::connect(&feedback_, &QTimer::timeout, [this] { next_trial(); });
        end_.setTimerType(Qt::PreciseTimer);
        end_.setSingleShot(true);
        end_.setInterval(opt_.seconds * 1000);
        QObject::connect(&end_, &QTimer::timeout, [this] { end_segment(); });

        window_.showFullScreen();
        window_.repaint();
        // A moment for the window to be mapped and for the probe to see the empty page.
        QTimer::singleShot(1000, Qt::PreciseTimer, [this] { start_segment(); });
    }

    int exit_code() const { return exit_code_; }

private:
    static QString word(int ink) { return ink == 0 ? QStringLiteral("ROT") : QStringLiteral("BLAU"); }
    static std::uint32_t colour(int ink) { return ink == 0 ? red : blue; }

    // What was painted goes to the display now rather than with the next batch.
    void flush()
    {
#ifdef Q_OS_WIN
        GdiFlush();
#else
        xcb_flush(xcb_);
#endif
    }

    task current() const { return opt_.tasks[segment_]; }

    void start_segment()
    {
        trial_in_segment_ = 0;
        panel_->setVisible(true);
        next_trial();
        end_.start();
    }

    void set_trial(const arrow_row& r, std::uint32_t ink)
    {
        stimulus_->setText(QString::fromUtf16(r.stimulus));
        stimulus_->setAlignment(r.place | Qt::AlignVCenter);
        set_colour(stimulus_, ink);
        options_[0]->setText(QString::fromUtf16(r.left));
        options_[1]->setText(QString::fromUtf16(r.right));
        for (auto* option : options_)
            set_colour(option, ink);
        right_option_ = r.right_option;
    }

    void next_trial()
    {
        std::uniform_int_distribution<int> coin(0, 1);
        switch (current()) {
        case task::stroop: {
            const int ink = coin(rng_);
            stimulus_->setText(word(coin(rng_)));
            stimulus_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            set_colour(stimulus_, colour(ink));
            const int first = coin(rng_);
            for (int i = 0; i < 2; ++i) {
                options_[i]->setText(word(i == 0 ? first : 1 - first));
                set_colour(options_[i], colour(coin(rng_)));
            }
            right_option_ = first == ink ? 0 : 1;
            break;
        }
        case task::flanker:
            set_trial(flanker_rows[std::uniform_int_distribution<std::size_t>(0, std::size(flanker_rows) - 1)(rng_)], blue);
            break;
        case task::simon:
            set_trial(simon_rows[std::uniform_int_distribution<std::size_t>(0, std::size(simon_rows) - 1)(rng_)], white);
            break;
        }
        for (auto* mark : marks_)
            mark->setVisible(false);
        const std::int64_t paint = now_ns();
        panel_->repaint();
        flush();
        onset_ = now_ns();
        paint_ns_ = onset_ - paint;
        waiting_ = true;
    }

    void press(int side)
    {
        if (!waiting_)
            return;
        const std::int64_t t = now_ns();
        waiting_ = false;
        feedback_.start();
        rows_.push_back({++trial_in_segment_, side, onset_, t, current(), paint_ns_});
        const bool correct = side == right_option_;
        QLabel* mark = marks_[side];
        mark->setText(correct ? QStringLiteral("\u2713") : QStringLiteral("\u2717"));
        set_colour(mark, correct ? 0x00FF00 : 0xFF0000);
        mark->setVisible(true);
        mark->repaint();
        flush();
    }

    // The panel goes dark, as after a block; the next segment follows a second later.
    void end_segment()
    {
        feedback_.stop();
        waiting_ = false;
        panel_->setVisible(false);
        const bool last = segment_ + 1 >= opt_.tasks.size();
        if (last) {
            caption_->setVisible(false);
            time_caption_->setVisible(false);
        }
        window_.repaint();
        flush();
        if (!last) {
            ++segment_;
            QTimer::singleShot(1000, Qt::PreciseTimer, [this] { start_segment(); });
            return;
        }
        write_rows();
        // The probe looks at the dark screen before the window goes.
        QTimer::singleShot(1000, [] { QCoreApplication::exit(0); });
    }

    void write_rows()
    {
        FILE* f = std::fopen(opt_.out.c_str(), "w");
        if (!f) {
            std::fprintf(stderr, "vantrel_reference: cannot write %s\n", opt_.out.c_str());
            exit_code_ = 1;
            return;
        }
        std::fprintf(f, "TRIAL,RESPONSE,RESP_RT,ONSET_NS,PRESS_NS,TASK,PAINT_NS\n");
        for (const row& r : rows_)
            std::fprintf(f, "%d,%s,%.3f,%lld,%lld,%s,%lld\n", r.trial, r.response == 0 ? "R1" : "R2",
                         static_cast<double>(r.press_ns - r.onset_ns) / 1e6, static_cast<long long>(r.onset_ns),
                         static_cast<long long>(r.press_ns), task_name(r.kind), static_cast<long long>(r.paint_ns));
        if (std::fclose(f) != 0)
            exit_code_ = 1;
    }

    options opt_;
    std::mt19937_64 rng_;
#ifndef Q_OS_WIN
    xcb_connection_t* xcb_ = nullptr;
#endif
    QWidget window_;
    QLabel* caption_ = nullptr;
    QLabel* time_caption_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* stimulus_ = nullptr;
    option_label* options_[2] = {};
    QLabel* marks_[2] = {};
    QTimer feedback_;
    QTimer end_;
    std::size_t segment_ = 0;
    int trial_in_segment_ = 0;
    int right_option_ = 0;
    std::int64_t onset_ = 0;
    std::int64_t paint_ns_ = 0;
    bool waiting_ = false;
    std::vector<row> rows_;
    int exit_code_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    options o;
    try {
        o = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel_reference: %s\nusage: vantrel_reference [--seconds N] [--tasks STROOP,FLANKER,SIMON] [--out FILE] [--seed N]\n", e.what());
        return 2;
    }
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    // The program's faces on each platform.
    QFont f = app.font();
#ifdef Q_OS_WIN
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Gadugi"), QStringLiteral("Segoe UI Symbol")});
#else
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
#endif
    app.setFont(f);
    try {
        reference r(o);
        const int status = app.exec();
        return status != 0 ? status : r.exit_code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel_reference: %s\n", e.what());
        return 1;
    }
}

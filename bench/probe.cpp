// Plays vantrel's battery (colour-word, flanker and Simon task, each a practice and a scored block,
// as many blocks as asked) as a participant would, from outside the program and only through the
// X server: it sees the screen change through DAMAGE events, reads pixels back to tell what
// changed, and presses through XTEST. Every moment is a CLOCK_MONOTONIC reading; the lines it
// writes are paired with the program's results files afterwards (analyse.py). With --reference it
// plays vantrel_reference instead, which shows each task's kind of trial in the same places from
// its start on, one segment per task, with no pages before them. With --wine either is a Windows
// build started through Wine. With --scale (or QT_SCALE_FACTOR in its environment) what it plays
// runs at that Qt scale factor, and the places it looks at and presses follow.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns = std::int64_t;
constexpr ns ms_ns = 1'000'000;

ns now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

void sleep_until_ns(ns t)
{
    timespec ts{static_cast<time_t>(t / 1'000'000'000LL), static_cast<long>(t % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void sleep_ms(int ms)
{
    sleep_until_ns(now_ns() + ms * ms_ns);
}

constexpr int probe_priority = 50;
bool probe_realtime = false;  // set before any thread starts

// The probe's priority is reset for every thread it starts (SCHED_RESET_ON_FORK, meant for the
// played program, applies to threads too), so a thread that takes times raises its own.
void realtime_thread(int priority = probe_priority)
{
    if (!probe_realtime)
        return;
    sched_param p{};
    p.sched_priority = priority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool intersects(const rect& o) const
    {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Where the program's controls lie on the screen. Qt lays the window out in logical pixels (the
// screen's size divided by the scale factor): the page panel is centred, everything else has a
// fixed place inside it. Each place is returned in the screen's pixels, shrunk to the device
// pixels wholly inside it, clear of the edges a fractional scale blends.
struct layout {
    int width = 0, height = 0;  // device pixels
    double scale = 1.0;
    int pl = 0, pt = 0;  // page panel, logical
    int lx = 0, ly = 0;  // live stimulus-and-response panel, logical

    layout(int w, int h, double s) : width(w), height(h), scale(s)
    {
        const double lw = std::round(w / s), lh = std::round(h / s);
        pl = static_cast<int>(lw * 0.5 - 500.0);  // truncated toward zero, as the program does
        pt = static_cast<int>(lh * 0.5 - 400.0);
        lx = pl + 45 + 6;
        ly = pt + 200 + 2;
    }
    rect dev(int x, int y, int w, int h) const
    {
        const int x0 = static_cast<int>(std::ceil(x * scale)), y0 = static_cast<int>(std::ceil(y * scale));
        const int x1 = static_cast<int>(std::floor((x + w) * scale)), y1 = static_cast<int>(std::floor((y + h) * scale));
        return {x0, y0, x1 - x0, y1 - y0};
    }
    rect login_background() const { return dev(pl + 350 + 4, pt + 323 + 4, 6, 6); }
    rect login_field() const { return dev(pl + 350 + 20, pt + 323 + 45, 260, 38); }
    rect login_ok() const { return dev(pl + 350 + 160, pt + 323 + 95, 120, 40); }
    rect continue_button() const { return dev(pl + 8 + 342, pt + 37 + 636, 300, 50); }
    rect start_button() const { return dev(pl + 45 + 461, pt + 200 + 323, 300, 50); }
    // Left edges of the two bevel buttons, clear of their captions.
    rect continue_face() const { return dev(pl + 8 + 342 + 4, pt + 37 + 636 + 6, 16, 38); }
    rect start_face() const { return dev(pl + 45 + 461 + 4, pt + 200 + 323 + 6, 16, 38); }
    // The final page's OK button.
    rect final_face() const { return dev(pl + 381 + 4, pt + 271 + 6, 16, 38); }
    // "Punktzahl": shown on the task page only and never redrawn while a block runs, so damage
    // here is the page changing. When the screen is lower than the page (800 logical pixels, as
    // at 1080 pixels and a scale of 1.5) it lies above the screen, and the caption "verbleibende
    // Zeit" serves; the instructions text can reach that place, so the task page is also the one
    // without the instructions page's button.
    bool points_on_screen() const { return dev(pl + 880, pt + 9, 100, 25).y >= 0; }
    rect task_page_mark() const { return points_on_screen() ? dev(pl + 880, pt + 9, 100, 25) : dev(pl + 20, pt + 46, 100, 39); }
    rect live_panel() const { return dev(lx, ly, 900, 352); }
    // Rows of the stimulus label that the 3-2-1 digits never reach.
    rect stimulus() const { return dev(lx + 43, ly + 11, 815, 74); }
    // The options without their inner ends, which the countdown digits overlap.
    rect left_option() const { return dev(lx, ly + 226, 350, 100); }
    rect right_option() const { return dev(lx + 550, ly + 226, 350, 100); }
    rect option(int side) const { return side == 0 ? dev(lx, ly + 226, 400, 100) : dev(lx + 500, ly + 226, 400, 100); }
    rect left_mark() const { return dev(lx + 150, ly + 174, 100, 40); }
    rect right_mark() const { return dev(lx + 650, ly + 174, 100, 40); }
    rect quit_area() const
    {
        const int lw = static_cast<int>(std::round(width / scale));
        return dev(lw - 100, 0, 100, 20);
    }
};

// The battery's blocks in the program's order; the reference's segments use the same names.
constexpr std::array<const char*, 3> task_names = {"STROOP", "FLANKER", "SIMON"};
const char* block_task(int index) { return task_names[static_cast<std::size_t>(index / 2)]; }
const char* block_kind(int index) { return index % 2 == 0 ? "practice" : "scored"; }

struct batch {
    ns t = 0;                 // when the reader woke for these events
    unsigned long server_ms = 0;  // server's timestamp of the first event
    std::vector<rect> rects;
    bool intersects(const rect& r) const
    {
        return std::any_of(rects.begin(), rects.end(), [&](const rect& d) { return d.intersects(r); });
    }
};

// Owns a connection of its own and a thread that only waits for DAMAGE events, so that the
// moment of arrival is taken at once even while the main thread reads pixels or sleeps.
class damage_reader {
public:
    damage_reader()
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            fail("cannot open the X display (is DISPLAY set?)");
        int error_base = 0;
        if (!XDamageQueryExtension(dpy_, &event_base_, &error_base))
            fail("the X server has no DAMAGE extension");
        int major = 1, minor = 1;
        XDamageQueryVersion(dpy_, &major, &minor);
        damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportRawRectangles);
        XSync(dpy_, False);
        stop_fd_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }

    ~damage_reader()
    {
        std::uint64_t one = 1;
        if (write(stop_fd_, &one, sizeof one) < 0) {
        }
        thread_.join();
        close(stop_fd_);
        XDamageDestroy(dpy_, damage_);
        XCloseDisplay(dpy_);
    }

    std::optional<batch> pop(ns deadline)
    {
        std::unique_lock lock(mutex_);
        const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
        if (!ready_.wait_until(lock, until, [this] { return !queue_.empty(); }))
            return std::nullopt;
        batch b = std::move(queue_.front());
        queue_.pop_front();
        return b;
    }

    void discard()
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }

private:
    void run()
    {
        realtime_thread();
        const int xfd = ConnectionNumber(dpy_);
        for (;;) {
            if (XQLength(dpy_) == 0) {
                pollfd fds[2] = {{xfd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[1].revents)
                    return;
            }
            batch b;
            b.t = now_ns();
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != event_base_ + XDamageNotify)
                    continue;
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
                if (b.rects.empty())
                    b.server_ms = d.timestamp;
                b.rects.push_back({d.area.x, d.area.y, d.area.width, d.area.height});
            }
            if (b.rects.empty())
                continue;
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(b));
            }
            ready_.notify_one();
        }
    }

    Display* dpy_ = nullptr;
    int event_base_ = 0;
    Damage damage_ = 0;
    int stop_fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<batch> queue_;
};

// What the screen shows in the places that matter.
struct view {
    bool task_page = false;
    bool stimulus = false;
    bool left_option = false;
    bool right_option = false;
    bool left_mark = false;
    bool right_mark = false;

    bool trial() const { return task_page && stimulus && left_option && right_option && !left_mark && !right_mark; }
    bool feedback() const { return task_page && (left_mark || right_mark); }
    // During a block the panel always shows a trial or a mark over the options; all of it dark
    // means the block is over even if the page has not changed yet.
    bool panel_dark() const { return task_page && !stimulus && !left_option && !right_option && !left_mark && !right_mark; }
};

void keep_worst(std::atomic<ns>& worst, ns value)
{
    ns seen = worst.load();
    while (value > seen && !worst.compare_exchange_weak(seen, value)) {
    }
}

// On-CPU time and time spent waiting for a CPU of a thread, from /proc/<pid>/schedstat.
bool read_schedstat(int fd, ns& on_cpu, ns& waiting)
{
    char buf[128];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return false;
    buf[n] = 0;
    long long a = 0, b = 0;
    if (std::sscanf(buf, "%lld %lld", &a, &b) != 2)
        return false;
    on_cpu = a;
    waiting = b;
    return true;
}

// Two threads that watch the machine, not what is played. The canary, above the probe's own
// priority, wakes every millisecond and keeps how late it woke at worst: the probe's lateness
// at a press samples the machine once a trial, this covers the whole trial. The pinger asks
// the X server for a reply every 5 ms on a connection of its own and keeps the slowest reply,
// and the worst time within a reply that the server neither ran nor waited for a CPU: a server
// that is stopped, or held up outside the scheduler, shows there even under load, where
// waiting for a CPU is expected.
class machine_watch {
public:
    explicit machine_watch(pid_t server) : server_(server)
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            fail("cannot open the X display");
        thread_ = std::thread([this] { run(); });
        pinger_ = std::thread([this] { ping(); });
    }
    ~machine_watch()
    {
        stop_ = true;
        thread_.join();
        pinger_.join();
        XCloseDisplay(dpy_);
    }
    // The worst lateness, the slowest reply and the longest hold-up since the last call, in ns.
    ns take_late() { return worst_late_.exchange(0); }
    ns take_reply() { return worst_reply_.exchange(0); }
    ns take_held() { return worst_held_.exchange(0); }

private:
    void run()
    {
        realtime_thread(probe_priority + 10);
        ns due = now_ns();
        while (!stop_) {
            due += ms_ns;
            sleep_until_ns(due);
            const ns late = now_ns() - due;
            keep_worst(worst_late_, late);
            // After a long stall, resume on the grid from now rather than firing to catch up.
            if (late > ms_ns)
                due = now_ns();
        }
    }
    void ping()
    {
        realtime_thread();
        const int fd = server_ > 0 ? open(("/proc/" + std::to_string(server_) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        while (!stop_) {
            ns cpu0 = 0, wait0 = 0, cpu1 = 0, wait1 = 0;
            const bool before = fd >= 0 && read_schedstat(fd, cpu0, wait0);
            const ns t0 = now_ns();
            XSync(dpy_, False);
            const ns reply = now_ns() - t0;
            keep_worst(worst_reply_, reply);
            // The kernel adds a running thread's time at its next tick, so a few ms of error remain.
            if (before && read_schedstat(fd, cpu1, wait1))
                keep_worst(worst_held_, reply - (cpu1 - cpu0) - (wait1 - wait0));
            sleep_until_ns(t0 + 5 * ms_ns);
        }
        if (fd >= 0)
            close(fd);
    }
    pid_t server_ = -1;
    Display* dpy_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<ns> worst_late_{0};
    std::atomic<ns> worst_reply_{0};
    std::atomic<ns> worst_held_{0};
    std::thread thread_;
    std::thread pinger_;
};

// Major page faults and time spent waiting for a CPU of a process's main thread, to tell which
// late trials the program could not help.
struct proc_counters {
    long long majflt = 0;
    long long run_delay_ns = 0;
};

proc_counters read_counters(pid_t pid)
{
    proc_counters c;
    if (pid <= 0)
        return c;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        // Fields after the command: state(3) ppid pgrp session tty tpgid flags minflt cminflt majflt(12).
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 12 && rest >> field; ++i)
            if (i == 12)
                c.majflt = std::atoll(field.c_str());
    }
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    long long on_cpu = 0;
    sched >> on_cpu >> c.run_delay_ns;
    return c;
}

struct trial_record {
    int block = 0;
    int index = 0;
    ns onset = 0;
    unsigned long onset_server_ms = 0;
    ns press = 0;
    int side = -1;
    double delay_ms = 0;
    ns feedback = 0;
    ns next = 0;
    ns readback = 0;
    proc_counters program;  // during the trial, from its onset to the next
    proc_counters server;
    ns canary_late = 0;  // the probe's 1 ms canary, worst lateness during the trial
    ns server_reply = 0;  // the X server's slowest reply to the pinger during the trial
    ns server_held = 0;   // the longest the server neither ran nor waited for a CPU within a reply
};

struct block_record {
    int index = 0;
    std::string kind;
    std::string task;
    ns start_click = 0;
    ns first_onset = 0;
    ns end = 0;
};

class driver {
public:
    driver(damage_reader& reader, std::uint64_t seed, double scale) : reader_(reader), rng_(seed), scale_(scale)
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            fail("cannot open the X display");
        int ev = 0, er = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy_, &ev, &er, &major, &minor))
            fail("the X server has no XTEST extension");
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        const Visual* v = DefaultVisual(dpy_, screen_);
        if (v->red_mask != 0xFF0000 || v->green_mask != 0x00FF00 || v->blue_mask != 0x0000FF)
            fail("expected a 24-bit true-colour screen");
        width_ = DisplayWidth(dpy_, screen_);
        height_ = DisplayHeight(dpy_, screen_);
    }
    ~driver() { XCloseDisplay(dpy_); }

    layout geometry() const { return layout(width_, height_, scale_); }

    void move(int x, int y)
    {
        XTestFakeMotionEvent(dpy_, screen_, x, y, CurrentTime);
        XFlush(dpy_);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(dpy_, 1, down ? True : False, CurrentTime);
        XFlush(dpy_);
    }
    void click(const rect& r)
    {
        move(r.cx(), r.cy());
        sleep_ms(40);
        button(true);
        sleep_ms(70);
        button(false);
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            const char name[2] = {c, 0};
            const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(name));
            if (code == 0)
                fail(std::string("no key for '") + c + "'");
            XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
            XFlush(dpy_);
            sleep_ms(30);
            XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
            XFlush(dpy_);
            sleep_ms(30);
        }
    }

    // True when any pixel of r is clearly brighter than the black background.
    bool lit(const rect& r)
    {
        XImage* im = XGetImage(dpy_, root_, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
        if (!im)
            fail("XGetImage failed");
        bool any = false;
        for (int y = 0; y < r.h && !any; ++y)
            for (int x = 0; x < r.w; ++x) {
                const unsigned long p = XGetPixel(im, x, y);
                if (((p >> 16) & 0xFF) > 64 || ((p >> 8) & 0xFF) > 64 || (p & 0xFF) > 64) {
                    any = true;
                    break;
                }
            }
        XDestroyImage(im);
        return any;
    }

    bool all_of_colour(const rect& r, unsigned long rgb)
    {
        XImage* im = XGetImage(dpy_, root_, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
        if (!im)
            fail("XGetImage failed");
        bool all = true;
        for (int y = 0; y < r.h && all; ++y)
            for (int x = 0; x < r.w; ++x)
                if ((XGetPixel(im, x, y) & 0xFFFFFF) != rgb) {
                    all = false;
                    break;
                }
        XDestroyImage(im);
        return all;
    }

    view look()
    {
        const layout g = geometry();
        view v;
        v.task_page = lit(g.task_page_mark()) && (g.points_on_screen() || !lit(g.continue_face()));
        if (!v.task_page)
            return v;
        v.left_mark = lit(g.left_mark());
        v.right_mark = lit(g.right_mark());
        v.stimulus = lit(g.stimulus());
        v.left_option = lit(g.left_option());
        v.right_option = lit(g.right_option());
        return v;
    }

    std::mt19937_64& rng() { return rng_; }
    damage_reader& reader() { return reader_; }

private:
    damage_reader& reader_;
    std::mt19937_64 rng_;
    double scale_ = 1.0;
    Display* dpy_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    int width_ = 0, height_ = 0;
};

pid_t child_pid = -1;

void on_signal(int sig)
{
    if (child_pid > 0)
        kill(child_pid, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

struct options {
    std::string program;
    std::string workdir;
    std::string id = "p1";
    std::string out;
    pid_t server = -1;
    std::uint64_t seed = 0;
    int blocks = 2;
    int min_delay_ms = 300;
    int max_delay_ms = 900;
    bool reference = false;
    int seconds = 120;  // the length of each of the reference's segments
    std::string tasks = "STROOP";  // the reference's segments; the colour-word one alone, as for earlier callers (bench/tail)
    double scale = 1.0;  // QT_SCALE_FACTOR of what is played
    bool wine = false;  // the program is a Windows build, started as `wine PROGRAM`
    std::string trace_lib;  // preloaded into what is played, with its record file
    std::string trace_out;
};

options parse(int argc, char** argv)
{
    options o;
    o.seed = static_cast<std::uint64_t>(now_ns());
    if (const char* env = std::getenv("QT_SCALE_FACTOR"); env && *env)
        o.scale = std::stod(env);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--program") o.program = value();
        else if (a == "--workdir") o.workdir = value();
        else if (a == "--id") o.id = value();
        else if (a == "--out") o.out = value();
        else if (a == "--server-pid") o.server = static_cast<pid_t>(std::stol(value()));
        else if (a == "--seed") o.seed = std::stoull(value());
        else if (a == "--blocks") o.blocks = std::stoi(value());
        else if (a == "--min-delay") o.min_delay_ms = std::stoi(value());
        else if (a == "--max-delay") o.max_delay_ms = std::stoi(value());
        else if (a == "--reference") o.reference = true;
        else if (a == "--seconds") o.seconds = std::stoi(value());
        else if (a == "--tasks") o.tasks = value();
        else if (a == "--scale") o.scale = std::stod(value());
        else if (a == "--wine") o.wine = true;
        else if (a == "--trace-lib") o.trace_lib = value();
        else if (a == "--trace-out") o.trace_out = value();
        else fail("unknown argument " + a);
    }
    if (o.program.empty() || o.workdir.empty() || o.out.empty())
        fail("usage: vantrel_probe --program PATH --workdir DIR --out FILE [--id ID] [--server-pid PID] [--seed N] [--blocks 1..6] "
             "[--min-delay MS] [--max-delay MS] [--reference [--seconds N] [--tasks STROOP,FLANKER,SIMON]] [--scale S] [--wine] "
             "[--trace-lib LIB --trace-out FILE]");
    if (o.blocks < 1 || o.blocks > 6)
        fail("--blocks is 1 to 6");
    if (!(o.scale >= 0.5 && o.scale <= 4))
        fail("--scale is 0.5 to 4");
    for (std::size_t from = 0; from <= o.tasks.size();) {
        const std::size_t comma = std::min(o.tasks.find(',', from), o.tasks.size());
        const std::string name = o.tasks.substr(from, comma - from);
        if (std::find_if(task_names.begin(), task_names.end(), [&](const char* t) { return name == t; }) == task_names.end())
            fail("--tasks lists STROOP, FLANKER, SIMON");
        from = comma + 1;
    }
    if (o.seconds < 1)
        fail("--seconds is at least 1");
    if (o.trace_lib.empty() != o.trace_out.empty())
        fail("--trace-lib and --trace-out go together");
    // The child changes its directory before it starts.
    for (std::string* path : {&o.trace_lib, &o.trace_out})
        if (!path->empty() && path->front() != '/') {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd))
                fail("cannot read the working directory");
            *path = std::string(cwd) + "/" + *path;
        }
    return o;
}

// The instrument, not the program, should win the CPU when the machine is loaded; children
// fall back to the normal policy.
bool raise_priority()
{
    sched_param p{};
    p.sched_priority = probe_priority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) != 0)
        return false;
    mlockall(MCL_CURRENT | MCL_FUTURE);
    probe_realtime = true;
    return true;
}

pid_t spawn(const options& o)
{
    // The reference gets its length and a CSV of its own; the program reads no command line.
    std::vector<std::string> args{o.program};
    // Wine's loader becomes the Windows process, so the pid stays the one waited for.
    if (o.wine)
        args.insert(args.begin(), "wine");
    if (o.reference)
        args.insert(args.end(), {"--seconds", std::to_string(o.seconds), "--tasks", o.tasks, "--out", "reference.csv"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child of a threaded process may not allocate.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if ((o.trace_lib.empty() || (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "VANTREL_CLOCKTRACE=", 19) != 0)) &&
            std::strncmp(*e, "QT_SCALE_FACTOR=", 16) != 0)
            env_strings.emplace_back(*e);
    // The scale the probe's places follow, and no other.
    if (o.scale != 1.0) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", o.scale);
        env_strings.push_back(std::string("QT_SCALE_FACTOR=") + value);
    }
    if (!o.trace_lib.empty()) {
        env_strings.push_back("LD_PRELOAD=" + o.trace_lib);
        env_strings.push_back("VANTREL_CLOCKTRACE=" + o.trace_out);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        if (chdir(o.workdir.c_str()) != 0)
            _exit(126);
        const int log = open("program.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // The Windows build is started through `wine`, found on PATH.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

long status_kb(pid_t pid, const char* field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

class session {
public:
    session(driver& d, FILE* out, pid_t server, machine_watch* c) : d_(d), out_(out), g_(d.geometry()), server_(server), watch_(c) {}

    // Navigation steps need no precise time: look again on every change and at least every 50 ms.
    template <class Pred>
    void wait_view(Pred pred, int timeout_ms, const char* what)
    {
        const ns deadline = now_ns() + timeout_ms * ms_ns;
        for (;;) {
            if (pred(d_.look()))
                return;
            if (now_ns() > deadline)
                fail(std::string("timed out waiting for ") + what);
            d_.reader().pop(std::min(deadline, now_ns() + 50 * ms_ns));
        }
    }

    ns startup(ns spawned)
    {
        const ns deadline = spawned + 20'000 * ms_ns;
        for (;;) {
            auto b = d_.reader().pop(deadline);
            if (!b)
                fail("the login page did not appear within 20 s");
            if (d_.all_of_colour(g_.login_background(), 0xBFBFBF))
                return b->t;
        }
    }

    void login(const std::string& id)
    {
        sleep_ms(300);
        d_.click(g_.login_field());
        sleep_ms(100);
        d_.type(id);
        sleep_ms(200);
        d_.click(g_.login_ok());
        wait_view([&](const view& v) { return !v.task_page && d_.lit(g_.continue_face()); }, 5000, "the instructions page");
    }

    enum class seen { timeout, trial, feedback, ended };
    struct hit {
        seen what = seen::timeout;
        ns t = 0;
        unsigned long server_ms = 0;
        ns readback = 0;
    };

    // Takes every batch of damage until the deadline; a batch on the live panel or on the page
    // is read back to see which state it brought.
    hit watch(ns deadline, bool want_trial, bool want_feedback, bool running = true)
    {
        for (;;) {
            ns wake = deadline;
            if (release_at_ && release_at_ < wake)
                wake = release_at_;
            auto b = d_.reader().pop(wake);
            if (release_at_ && now_ns() >= release_at_) {
                d_.button(false);
                release_at_ = 0;
            }
            if (!b) {
                if (now_ns() >= deadline)
                    return {};
                continue;
            }
            const bool page = b->intersects(g_.task_page_mark());
            if (!page && !b->intersects(g_.live_panel()))
                continue;
            const ns r0 = now_ns();
            const view v = d_.look();
            const ns readback = now_ns() - r0;
            if (!v.task_page || (running && v.panel_dark()))
                return {seen::ended, b->t, b->server_ms, readback};
            if (want_feedback && v.feedback())
                return {seen::feedback, b->t, b->server_ms, readback};
            if (want_trial && v.trial())
                return {seen::trial, b->t, b->server_ms, readback};
        }
    }

    // The reference's window appears over the server's background and is dark before its
    // first trial, neither of which is the end of anything yet.
    hit first_trial(ns deadline)
    {
        for (;;) {
            auto b = d_.reader().pop(deadline);
            if (!b)
                return {};
            if (!b->intersects(g_.task_page_mark()) && !b->intersects(g_.live_panel()))
                continue;
            const ns r0 = now_ns();
            const view v = d_.look();
            const ns readback = now_ns() - r0;
            if (v.trial())
                return {seen::trial, b->t, b->server_ms, readback};
        }
    }

    void release_now()
    {
        if (release_at_) {
            sleep_until_ns(release_at_);
            d_.button(false);
            release_at_ = 0;
        }
    }

    // Block `index` of the battery: its instructions page, its task page and start button, its
    // trials, and the page after it (the next instructions, or the final page after the last).
    block_record play_block(int index, int min_delay, int max_delay)
    {
        block_record blk;
        blk.index = index;
        blk.kind = block_kind(index);
        blk.task = block_task(index);
        sleep_ms(500);
        d_.click(g_.continue_button());
        wait_view([&](const view& v) { return v.task_page && d_.lit(g_.start_face()); }, 5000, "the task page");
        sleep_ms(500);
        d_.reader().discard();
        blk.start_click = now_ns();
        d_.click(g_.start_button());
        hit first = watch(blk.start_click + 8000 * ms_ns, true, false, false);
        if (first.what != seen::trial)
            fail("the first trial did not appear within 8 s of the start button");
        play_trials(blk, first, min_delay, max_delay);
        if (index == 5)
            wait_view([&](const view& v) { return !v.task_page && d_.lit(g_.final_face()) && !d_.lit(g_.continue_face()); }, 5000,
                      "the final page after the last block");
        else
            wait_view([&](const view& v) { return !v.task_page && d_.lit(g_.continue_face()); }, 5000,
                      "the instructions page after the block");
        return blk;
    }

    // Answers every trial from the first one on until the block's end is on the screen.
    void play_trials(block_record& blk, const hit& first, int min_delay, int max_delay)
    {
        blk.first_onset = first.t;
        last_program_ = read_counters(child_pid);
        last_server_ = read_counters(server_);
        if (watch_) {
            watch_->take_late();
            watch_->take_reply();
            watch_->take_held();
        }

        std::uniform_real_distribution<double> delay(min_delay, max_delay);
        std::uniform_int_distribution<int> side(0, 1);
        hit onset = first;
        for (int k = 0;; ++k) {
            trial_record tr;
            tr.block = blk.index;
            tr.index = k;
            tr.onset = onset.t;
            tr.onset_server_ms = onset.server_ms;
            tr.readback = onset.readback;
            tr.side = side(d_.rng());
            tr.delay_ms = delay(d_.rng());
            const rect target = g_.option(tr.side);
            d_.move(target.cx(), target.cy());

            const ns press_at = tr.onset + static_cast<ns>(tr.delay_ms * 1e6);
            hit h = watch(press_at, false, false);
            if (h.what == seen::ended) {
                tr.side = -1;
                write_trial(tr);
                blk.end = h.t;
                break;
            }
            sleep_until_ns(press_at);
            tr.press = now_ns();
            d_.button(true);
            release_at_ = tr.press + 80 * ms_ns;

            const ns limit = tr.press + 3000 * ms_ns;
            h = watch(limit, true, true);
            if (h.what == seen::feedback) {
                tr.feedback = h.t;
                h = watch(limit, true, false);
            }
            if (h.what == seen::timeout)
                fail("neither feedback nor a next trial within 3 s of a press (trial " + std::to_string(k) + ")");
            if (h.what == seen::ended) {
                write_trial(tr);
                blk.end = h.t;
                break;
            }
            tr.next = h.t;
            write_trial(tr);
            onset = h;
        }
        release_now();
        std::fprintf(out_, "block\t%d\t%s\t%lld\t%lld\t%lld\t%s\n", blk.index, blk.kind.c_str(),
                     static_cast<long long>(blk.start_click), static_cast<long long>(blk.first_onset),
                     static_cast<long long>(blk.end), blk.task.c_str());
        std::fflush(out_);
    }

    void write_trial(trial_record& t)
    {
        count(t);
        std::fprintf(out_, "trial\t%d\t%d\t%lld\t%lu\t%lld\t%d\t%.3f\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\n",
                     t.block, t.index, static_cast<long long>(t.onset), t.onset_server_ms, static_cast<long long>(t.press),
                     t.side, t.delay_ms, static_cast<long long>(t.feedback), static_cast<long long>(t.next),
                     static_cast<long long>(t.readback), t.program.majflt, t.program.run_delay_ns, t.server.majflt,
                     t.server.run_delay_ns, static_cast<long long>(t.canary_late), static_cast<long long>(t.server_reply),
                     static_cast<long long>(t.server_held));
    }

    void quit() { d_.click(g_.quit_area()); }

private:
    driver& d_;
    FILE* out_;
    layout g_;
    ns release_at_ = 0;
    pid_t server_ = -1;
    proc_counters last_program_, last_server_;
    machine_watch* watch_ = nullptr;

    void count(trial_record& t)
    {
        if (watch_) {
            t.canary_late = watch_->take_late();
            t.server_reply = watch_->take_reply();
            t.server_held = watch_->take_held();
        }
        const proc_counters p = read_counters(child_pid), x = read_counters(server_);
        t.program = {p.majflt - last_program_.majflt, p.run_delay_ns - last_program_.run_delay_ns};
        t.server = {x.majflt - last_server_.majflt, x.run_delay_ns - last_server_.run_delay_ns};
        last_program_ = p;
        last_server_ = x;
    }
};

// Waits for the child's end and writes its memory record.
void finish(FILE* out, long hwm, const proc_counters& total, int timeout_ms, const char* what)
{
    int status = 0;
    rusage ru{};
    pid_t done = 0;
    const ns deadline = now_ns() + timeout_ms * ms_ns;
    while ((done = wait4(child_pid, &status, WNOHANG, &ru)) == 0 && now_ns() < deadline)
        sleep_ms(20);
    if (done == 0) {
        kill(child_pid, SIGKILL);
        wait4(child_pid, &status, 0, &ru);
        child_pid = -1;
        fail(what);
    }
    child_pid = -1;
    std::fprintf(out, "memory\t%ld\t%ld\t%d\t%lld\n", hwm, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 total.majflt);
    std::fclose(out);
}

// The record file, opened with the run's own facts; the priority is raised first.
FILE* open_record(const options& o)
{
    FILE* out = std::fopen(o.out.c_str(), "w");
    if (!out)
        fail("cannot write " + o.out);
    const bool rt = raise_priority();
    std::fprintf(out, "meta\tseed\t%llu\n", static_cast<unsigned long long>(o.seed));
    std::fprintf(out, "meta\trt_priority\t%d\n", rt ? 1 : 0);
    std::fprintf(out, "meta\tid\t%s\n", o.id.c_str());
    std::fprintf(out, "meta\tscale\t%g\n", o.scale);
    if (o.wine)
        std::fprintf(out, "meta\twine\t1\n");
    return out;
}

int run(const options& o)
{
    FILE* out = open_record(o);
    damage_reader reader;
    machine_watch stalls(o.server);
    driver d(reader, o.seed, o.scale);
    session s(d, out, o.server, &stalls);

    reader.discard();
    const ns spawned = now_ns();
    child_pid = spawn(o);
    const ns login = s.startup(spawned);
    std::fprintf(out, "startup\t%lld\t%lld\n", static_cast<long long>(spawned), static_cast<long long>(login));
    std::fflush(out);

    s.login(o.id);
    for (int b = 0; b < o.blocks; ++b)
        s.play_block(b, o.min_delay_ms, o.max_delay_ms);

    sleep_ms(300);
    const long hwm = status_kb(child_pid, "VmHWM");
    const proc_counters total = read_counters(child_pid);
    s.quit();
    finish(out, hwm, total, 5000, "the program did not end after a press on its quit area");
    return 0;
}

// The reference starts its trials by itself and ends by itself after its length.
int run_reference(const options& o)
{
    FILE* out = open_record(o);
    damage_reader reader;
    machine_watch stalls(o.server);
    driver d(reader, o.seed, o.scale);
    session s(d, out, o.server, &stalls);
    std::fprintf(out, "meta\tsystem\treference\n");
    std::fprintf(out, "meta\tseconds\t%d\n", o.seconds);
    std::fprintf(out, "meta\ttasks\t%s\n", o.tasks.c_str());

    reader.discard();
    ns start = now_ns();
    child_pid = spawn(o);
    // One block per segment; each ends with the panel dark, and the next starts a second later.
    int index = 0;
    for (std::size_t from = 0; from <= o.tasks.size(); ++index) {
        const std::size_t comma = std::min(o.tasks.find(',', from), o.tasks.size());
        block_record blk;
        blk.index = index;
        blk.kind = "reference";
        blk.task = o.tasks.substr(from, comma - from);
        blk.start_click = start;
        const session::hit first = s.first_trial(start + (index == 0 ? 20'000 : 5'000) * ms_ns);
        if (first.what != session::seen::trial)
            fail("the reference showed no " + blk.task + " trial in time");
        s.play_trials(blk, first, o.min_delay_ms, o.max_delay_ms);
        start = blk.end;
        from = comma + 1;
    }
    // It shows the dark screen for a second before it writes its file and ends.
    const long hwm = status_kb(child_pid, "VmHWM");
    const proc_counters total = read_counters(child_pid);
    finish(out, hwm, total, 10'000, "the reference did not end after its time was up");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    XInitThreads();
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    try {
        const options o = parse(argc, argv);
        return o.reference ? run_reference(o) : run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel_probe: %s\n", e.what());
        if (child_pid > 0) {
            kill(child_pid, SIGKILL);
            waitpid(child_pid, nullptr, 0);
        }
        return 1;
    }
}

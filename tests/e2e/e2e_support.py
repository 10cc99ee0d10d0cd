"""Shared pieces of the end-to-end tests: a private Xvfb, the program under test,
screenshots read straight from xwd output, and xdotool input."""

import ctypes
import datetime
import hashlib
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1920, 1080

BLACK = (0, 0, 0)
GREY_LOGIN = (0xBF, 0xBF, 0xBF)


class Failure(Exception):
    """A check failed; the message says what was expected and what was seen."""


def _die_with_parent():
    # A test killed by ctest's timeout must not leave Xvfb or the program behind.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def is_red(p):
    return p[0] >= 200 and p[1] <= 70 and p[2] <= 70


def is_blue(p):
    return p[2] >= 200 and p[0] <= 70 and p[1] <= 70


def is_white(p):
    return min(p) >= 230


def is_dark(p):
    return max(p) < 0x90


def is_not_black(p):
    return p != BLACK


def exactly(colour):
    return lambda p: p == colour


class Shot:
    """One screenshot of the whole screen; pixels are (r, g, b)."""

    def __init__(self, data, name=None):
        fields = struct.unpack(">25I", data[:100])
        header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
        byte_order, bpp, bpl, ncolors = fields[7], fields[11], fields[12], fields[19]
        if fields[2] != 2 or bpp != 32 or depth != 24:
            raise Failure(f"unexpected xwd format: pixmap format {fields[2]}, depth {depth}, {bpp} bits per pixel")
        self.width, self.height, self.bpl = width, height, bpl
        self.lsb = byte_order == 0
        self.offset = header_size + ncolors * 12
        self.data = data
        self.name = name

    def px(self, x, y):
        i = self.offset + y * self.bpl + x * 4
        d = self.data
        if self.lsb:
            return (d[i + 2], d[i + 1], d[i])
        return (d[i + 1], d[i + 2], d[i + 3])

    def pixels(self, x0, y0, x1, y1, step=1):
        """Pixels of the rectangle x0 <= x < x1, y0 <= y < y1."""
        d = self.data
        for y in range(y0, y1, step):
            row = self.offset + y * self.bpl
            for x in range(x0, x1, step):
                i = row + x * 4
                if self.lsb:
                    yield (d[i + 2], d[i + 1], d[i])
                else:
                    yield (d[i + 1], d[i + 2], d[i + 3])

    def count(self, rect, pred, step=1):
        return sum(1 for p in self.pixels(*rect, step=step) if pred(p))

    def digest(self, rect):
        x0, y0, x1, y1 = rect
        h = hashlib.sha1()
        for y in range(y0, y1):
            row = self.offset + y * self.bpl
            h.update(self.data[row + x0 * 4: row + x1 * 4])
        return h.hexdigest()

    def label(self):
        return self.name or "(unsaved screenshot)"


def rect(x, y, w, h):
    """Screen rectangle from a left, top, width and height."""
    return (x, y, x + w, y + h)


def centre(r):
    return ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def inset(r, d):
    return (r[0] + d, r[1] + d, r[2] - d, r[3] - d)


# Where the controls are on a 1920 x 1080 screen: the 1000 x 800 page panel is centred at
# (460, 140); everything below is that plus the designed offsets.
PANEL = (460, 140)
QUIT_AREA = rect(1820, 0, 100, 20)
LOGIN = rect(PANEL[0] + 350, PANEL[1] + 323, 300, 155)
LOGIN_FIELD = rect(LOGIN[0] + 20, LOGIN[1] + 45, 260, 38)
LOGIN_OK = rect(LOGIN[0] + 160, LOGIN[1] + 95, 120, 40)
LOGIN_CANCEL = rect(LOGIN[0] + 20, LOGIN[1] + 95, 120, 40)
VERS = rect(PANEL[0], PANEL[1] + 775, 300, 25)
VERS1 = rect(PANEL[0], PANEL[1] + 755, 300, 25)

INSTRUC = (PANEL[0] + 8, PANEL[1] + 37)
BUTTON1 = rect(INSTRUC[0] + 342, INSTRUC[1] + 636, 300, 50)
INSTRUCTIONS_TEXT = rect(INSTRUC[0] + 20, INSTRUC[1] + 20, 944, 240)
EXAMPLE = (INSTRUC[0] + 42, INSTRUC[1] + 272)
CAPTIONS = [rect(EXAMPLE[0] + 300, EXAMPLE[1], 300, 20),
            rect(EXAMPLE[0] + 20, EXAMPLE[1] + 332, 300, 20),
            rect(EXAMPLE[0] + 580, EXAMPLE[1] + 332, 300, 20)]

TASK = (PANEL[0] + 45, PANEL[1] + 200)
BUTTON2 = rect(TASK[0] + 461, TASK[1] + 323, 300, 50)
INSTR_BUT = rect(TASK[0] + 149, TASK[1] + 323, 300, 50)
CLOCK = rect(TASK[0] + 355, TASK[1] + 100, 200, 220)
LIVE = (TASK[0] + 6, TASK[1] + 2)
SCORE = rect(PANEL[0] + 880, PANEL[1] + 37, 100, 50)
BAR = rect(PANEL[0] + 132, PANEL[1] + 63, 736, 20)

FINAL_OK = rect(PANEL[0] + 381, PANEL[1] + 271, 239, 50)
FINAL_LABEL = rect(PANEL[0] + 126, PANEL[1] + 146, 748, 113)


class Panel:
    """A stimulus-and-response panel whose top left corner is at (x, y) on the screen."""

    def __init__(self, x, y):
        self.stim = rect(x + 43, y + 11, 815, 100)
        self.options = [rect(x, y + 226, 400, 100), rect(x + 500, y + 226, 400, 100)]
        self.marks = [rect(x + 150, y + 174, 100, 40), rect(x + 650, y + 174, 100, 40)]
        self.area = rect(x, y, 900, 352)


EXAMPLE_PANEL = Panel(*EXAMPLE)
LIVE_PANEL = Panel(*LIVE)


class Layout:
    """Where the controls are on a screen of w x h pixels with QT_SCALE_FACTOR `scale`, in pixels:
    the page panel centred on the screen's logical size, every offset scaled, and each control cut
    to the part on the screen (a screen smaller than the panel shows only part of some). The
    module's constants are the 1920 x 1080 layout at 100 %."""

    def __init__(self, w=SCREEN_W, h=SCREEN_H, scale=1.0):
        self.w, self.h, self.scale = w, h, scale
        lw, lh = int(w / scale + 0.5), int(h / scale + 0.5)
        px, py = int(lw * 0.5 - 500), int(lh * 0.5 - 400)

        def r(x, y, width, height):
            x0, y0 = int(x * scale + 0.5), int(y * scale + 0.5)
            x1, y1 = int((x + width) * scale + 0.5), int((y + height) * scale + 0.5)
            return (max(x0, 0), max(y0, 0), min(x1, w), min(y1, h))

        login = (px + 350, py + 323)
        self.login = r(*login, 300, 155)
        self.login_field = r(login[0] + 20, login[1] + 45, 260, 38)
        self.login_ok = r(login[0] + 160, login[1] + 95, 120, 40)
        instruc = (px + 8, py + 37)
        self.button1 = r(instruc[0] + 342, instruc[1] + 636, 300, 50)
        task = (px + 45, py + 200)
        self.button2 = r(task[0] + 461, task[1] + 323, 300, 50)
        live = (task[0] + 6, task[1] + 2)
        self.live = Panel(0, 0)
        self.live.stim = r(live[0] + 43, live[1] + 11, 815, 100)
        self.live.options = [r(live[0], live[1] + 226, 400, 100), r(live[0] + 500, live[1] + 226, 400, 100)]
        self.quit_press = (w - int(30 * scale), int(10 * scale))


DEFAULT_LAYOUT = Layout()


def side_zones(stim):
    """The two ends of a stimulus label, clear of the centred countdown digit."""
    x0, y0, x1, y1 = stim
    return rect(x0, y0, 200, y1 - y0), rect(x1 - 200, y0, 200, y1 - y0)


def trial_visible(shot, task, panel=LIVE_PANEL):
    """The live panel shows a trial: coloured words or arrows, or a white Simon arrow at one end."""
    if task == "sm":
        return any(shot.count(z, is_white, step=2) > 20 for z in side_zones(panel.stim))
    return shot.count(panel.stim, lambda p: is_red(p) or is_blue(p), step=3) > 50


def caption_fits(shot, button):
    """False when caption pixels reach into the button's side edges, i.e. the caption is cut off."""
    x0, y0, x1, y1 = button
    for xs in (range(x0 + 2, x0 + 6), range(x1 - 6, x1 - 2)):
        for x in xs:
            for y in range(y0 + 6, y1 - 6):
                if is_dark(shot.px(x, y)):
                    return False
    return True


def cut_at_sides(shot, r):
    """True when a label's text reaches its outermost columns: wider than the label, so cut off."""
    x0, y0, x1, y1 = r
    return any(shot.px(x, y) != BLACK for x in (x0, x1 - 1) for y in range(y0, y1))


def button_shown(shot, button):
    """A push button's light face fills most of its rectangle."""
    r = inset(button, 4)
    total = (r[2] - r[0]) * (r[3] - r[1])
    return shot.count(r, lambda p: min(p) >= 0xD0, step=2) * 4 >= total * 0.5


# A message box's face, as the desktop style draws it.
BOX_BACKGROUND = (239, 239, 239)


def is_blue_frame(p):
    return p[2] >= 140 and p[2] - p[0] >= 80


def box_buttons(shot, box):
    """The push buttons along the bottom of a box, left to right, as (rect, has the focus frame);
    of a box reaching past the screen's edges, along the bottom of the part on the screen."""
    x0, y0, w, h = box
    x0, y0 = max(x0, 0), max(y0, 0)
    w, h = min(w, shot.width - x0), min(h, shot.height - y0)
    rows = []
    for y in range(y0 + h - 1, max(y0, y0 + h - 80), -1):
        segments, start = [], None
        for x in range(x0, x0 + w + 1):
            dark = x < x0 + w and max(shot.px(x, y)) < 0xC8
            if dark and start is None:
                start = x
            elif not dark and start is not None:
                if x - start >= 40:
                    segments.append((start, x))
                start = None
        if segments:
            rows.append((y, segments))
    if len(rows) < 2:
        return []
    bottom_y, segments = rows[0]
    # At a scale factor the corners' shading can differ by a pixel between the top and bottom edges.
    def same(a, b):
        return len(a) == len(b) and all(abs(p[0] - q[0]) <= 2 and abs(p[1] - q[1]) <= 2 for p, q in zip(a, b))
    top_y = next((y for y, s in rows[1:] if same(s, segments)), None)
    if top_y is None:
        return []
    return [(rect(a - 1, top_y, b - a + 2, bottom_y - top_y + 1), is_blue_frame(shot.px((a + b) // 2, top_y)))
            for a, b in segments]


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


# How long a question about a results file, or the notice of where one went, ignores presses.
BOX_GUARD_S = 1.0


def wait_box(s, app, main, buttons, not_window=None, timeout=8):
    """Waits for a window of `app` other than `main` and `not_window`, drawn as a box with
    `buttons` buttons. Returns ((window, geometry, when it was seen), the screenshot), or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if app.poll() is not None:
            raise Failure(f"the program ended (exit code {app.returncode})")
        wins = [w for w in s.windows(app) if w not in (main, not_window)]
        if len(wins) == 1:
            seen = time.monotonic()
            geom = s.window_geometry(wins[0])
            shot = s.shot()
            if (0 <= geom[0] < shot.width - 3 and 0 <= geom[1] < shot.height - 3
                    and shot.px(geom[0] + 3, geom[1] + 3) == BOX_BACKGROUND and len(box_buttons(shot, geom)) == buttons):
                return (wins[0], geom, seen), shot
        time.sleep(0.1)
    return None


def log_in_and_start(s, app, id_text, login_timeout=20, of="", g=DEFAULT_LAYOUT):
    """Types `id_text` on the login page, goes on from the instructions and presses the task page's
    start button: the colour-word practice block's countdown runs. `of` names the run in messages;
    `g` is the screen's Layout."""
    login = g.login
    s.wait_for(lambda sh: sh.px(login[0] + 5, login[1] + 7) == GREY_LOGIN, f"the login page{of}", login_timeout, proc=app)
    s.click(*centre(g.login_field))
    s.type_text(id_text)
    s.click(*centre(g.login_ok))
    s.wait_for(lambda sh: button_shown(sh, g.button1), f"the instructions page{of}", 10, proc=app)
    s.click(*centre(g.button1))
    s.wait_for(lambda sh: button_shown(sh, g.button2), f"the task page{of}", 10, proc=app)
    s.click(*centre(g.button2))


def practice_block_with_stray_clicks(s, app, strays, block_s=30, g=DEFAULT_LAYOUT):
    """Logs in as P07 and plays the colour-word practice block: an answer every 0.5 s until 2.5 s
    before its end, then clicks at `strays` in turn every 0.3 s from 2 s before its end to 2.5 s
    after it, as a participant still answering would. Returns the slow answers, the stray clicks
    before the end, and when the block ended."""
    log_in_and_start(s, app, "P07", g=g)
    s.wait_for(lambda sh: trial_visible(sh, "dt", g.live), "the first trial", 10, proc=app)
    started = time.monotonic()
    ends_at = datetime.datetime.now() + datetime.timedelta(seconds=block_s)
    slow = stray_before_end = 0
    while time.monotonic() < started + block_s - 2.5:
        s.click(*centre(g.live.options[slow % 2]))
        slow += 1
        time.sleep(0.5)
    while time.monotonic() < started + block_s - 2.0:
        time.sleep(0.02)
    n = 0
    while time.monotonic() < started + block_s + 2.5:
        s.click(*strays[n % len(strays)])
        n += 1
        if time.monotonic() < started + block_s:
            stray_before_end += 1
        time.sleep(0.3)
    return slow, stray_before_end, ends_at


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    return x


class _SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


_SELECTION_NOTIFY = 31


def clipboard_text(display, timeout=5):
    """The text the CLIPBOARD selection's owner on `display` gives, or None."""
    x = _xlib()
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint] + [ctypes.c_ulong] * 2
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise Failure(f"cannot open display {display}")
    try:
        win = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
        prop = x.XInternAtom(d, b"VANTREL_TEST_CLIPBOARD", 0)
        x.XConvertSelection(d, x.XInternAtom(d, b"CLIPBOARD", 0), x.XInternAtom(d, b"UTF8_STRING", 0), prop, win, 0)
        x.XFlush(d)
        deadline = time.monotonic() + timeout
        ev = _XEvent()
        while time.monotonic() < deadline:
            if not x.XPending(d):
                time.sleep(0.05)
                continue
            x.XNextEvent(d, ctypes.byref(ev))
            if ev.type != _SELECTION_NOTIFY:
                continue
            if ctypes.cast(ctypes.byref(ev), ctypes.POINTER(_SelectionEvent)).contents.property == 0:
                return None
            kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            x.XGetWindowProperty(d, win, prop, 0, 1 << 22, 1, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                                 ctypes.byref(after), ctypes.byref(data))
            if not data.value:
                return None
            text = ctypes.string_at(data.value, n.value).decode("utf-8", "replace")
            x.XFree(data)
            return text
        return None
    finally:
        x.XCloseDisplay(d)


class Session:
    """A private X server, a fresh working directory and the program under test."""

    def __init__(self, binary, title, launcher=(), screen=(SCREEN_W, SCREEN_H)):
        self.title = title
        self.screen = screen
        self.binary = os.path.abspath(binary)
        # Put before the program's path, e.g. ["wine"] for the Windows build.
        self.launcher = list(launcher)
        self.dir = tempfile.mkdtemp(prefix=f"vantrel-{title}-")
        self.shots_dir = os.path.join(self.dir, "screens")
        os.makedirs(self.shots_dir)
        self.pending_png = []
        self.apps = []
        self.xvfb = None
        self.soft_failures = []
        self.app_logs = []
        for tool in ("Xvfb", "xdotool", "xwd", "convert"):
            if shutil.which(tool) is None:
                raise Failure(f"'{tool}' is not installed (see scripts/packages-test.txt)")
        if not os.access(self.binary, os.X_OK if not self.launcher else os.R_OK):
            raise Failure(f"no program at {self.binary}")

    # ---- X server ----

    def start_x(self):
        r, w = os.pipe()
        log = open(os.path.join(self.dir, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=log, stderr=log, preexec_fn=_die_with_parent)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                raise Failure("Xvfb did not report a display number within 20 s (see xvfb.log)")
            chunk = os.read(r, 32)
            if not chunk:
                raise Failure("Xvfb ended before it reported a display number (see xvfb.log)")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                    "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_STYLE_OVERRIDE"):
            self.env.pop(var, None)
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)

    # ---- the program ----

    def start_app(self, workdir, env=None):
        """Starts the program in `workdir`; `env` replaces the session's environment."""
        n = len(self.apps) + 1
        out = open(os.path.join(self.dir, f"app{n}.stdout"), "wb")
        err_path = os.path.join(self.dir, f"app{n}.stderr")
        err = open(err_path, "wb")
        proc = subprocess.Popen(self.launcher + [self.binary], cwd=workdir, env=env or self.env, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.apps.append(proc)
        self.app_logs.append(err_path)
        return proc

    def windows(self, proc):
        r = self.xdo(["search", "--onlyvisible", "--pid", str(proc.pid)], check=False)
        return [int(w) for w in r.stdout.split()]

    def wait_main_window(self, proc, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                raise Failure(f"the program ended with exit code {proc.returncode} before showing its window")
            wins = self.windows(proc)
            for w in wins:
                if self.xdo(["getwindowname", str(w)]).stdout.strip() == "Ostrel":
                    return w
            time.sleep(0.1)
        raise Failure(f"no visible window titled 'Ostrel' within {timeout} s")

    def window_geometry(self, win):
        out = self.xdo(["getwindowgeometry", "--shell", str(win)]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def expect_exit(self, proc, code, timeout, what):
        try:
            rc = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the program was still running {timeout} s later")
        if rc != code:
            raise Failure(f"{what}: exit code {rc}, expected {code}")

    def stderr_text(self, n):
        with open(self.app_logs[n - 1], "rb") as f:
            return f.read().decode("utf-8", "replace")

    # ---- input ----

    def xdo(self, args, check=True):
        r = subprocess.run(["xdotool"] + args, env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r

    def click(self, x, y):
        self.xdo(["mousemove", str(x), str(y), "click", "1"])

    def park_pointer(self):
        # Away from every control, so no button is drawn hovered.
        self.xdo(["mousemove", "5", str(SCREEN_H - 5)])

    def type_text(self, text):
        self.xdo(["type", "--delay", "40", text])

    def key(self, name):
        self.xdo(["key", name])

    # ---- what a window manager does ----

    def close_request(self, win):
        """The message a window manager sends for Alt+F4 or a title bar's close button: WM_DELETE_WINDOW."""
        x = _xlib()
        d = x.XOpenDisplay(self.display.encode())
        if not d:
            raise Failure(f"cannot open display {self.display}")
        try:
            ev = _XEvent()
            ev.xclient.type = _CLIENT_MESSAGE
            ev.xclient.window = win
            ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
            ev.xclient.data[1] = 0  # CurrentTime
            if not x.XSendEvent(d, win, 0, 0, ctypes.byref(ev)):
                raise Failure(f"the close request to window {win} could not be sent")
            x.XFlush(d)
        finally:
            x.XCloseDisplay(d)

    # ---- screenshots ----

    def shot(self, name=None):
        r = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], capture_output=True, timeout=20)
        if r.returncode != 0:
            raise Failure(f"xwd failed: {r.stderr.decode(errors='replace').strip()}")
        s = Shot(r.stdout, name)
        if name:
            self.save(s)
        return s

    def save(self, s):
        base = os.path.join(self.shots_dir, s.name)
        if os.path.exists(base + ".png") or os.path.exists(base + ".xwd"):
            return
        with open(base + ".xwd", "wb") as f:
            f.write(s.data)
        # Converted in the background so that timing-sensitive steps are not held up.
        p = subprocess.Popen(["convert", base + ".xwd", base + ".png"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.pending_png.append((p, base))

    def wait_for(self, pred, what, timeout, name=None, proc=None):
        """Screenshots until pred(shot) holds; the last one is saved under `name` on timeout too."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.shot()
            if pred(s):
                if name:
                    s.name = name
                    self.save(s)
                return s
            if proc is not None and proc.poll() is not None:
                raise Failure(f"the program ended (exit code {proc.returncode}) while waiting for {what}")
            if time.monotonic() > deadline:
                s.name = (name or "timeout") + "-timeout"
                self.save(s)
                raise Failure(f"{what} did not appear within {timeout} s (last screen: {s.name}.png)")
            time.sleep(0.1)

    # ---- checks ----

    def check(self, ok, message):
        """A failed check is recorded and the run goes on, so one run reports every fault."""
        if not ok:
            self.soft_failures.append(message)
            print(f"CHECK FAILED: {message}", flush=True)
        return ok

    # ---- teardown ----

    def close(self):
        for proc in self.apps:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        for p, base in self.pending_png:
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            if p.returncode == 0:
                os.remove(base + ".xwd")


def run(title, body, binary, launcher=(), prepare=None, screen=(SCREEN_W, SCREEN_H)):
    """Runs body(session); prints the verdict and returns the process exit code. `prepare(session)`
    runs once the X server is up, before body; `screen` is the X server's size."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    session = None
    ok = False
    try:
        session = Session(binary, title, launcher, screen)
        session.start_x()
        if prepare:
            prepare(session)
        body(session)
        ok = not session.soft_failures
    except Failure as e:
        print(f"FAIL: {e}", flush=True)
    finally:
        if session is not None:
            session.close()
    if session is None:
        return 1
    if session.soft_failures:
        print(f"FAIL: {len(session.soft_failures)} check(s) failed:")
        for m in session.soft_failures:
            print(f"  - {m}")
    if ok:
        if not os.environ.get("VANTREL_E2E_KEEP"):
            shutil.rmtree(session.dir, ignore_errors=True)
        print(f"PASS: {title}")
        return 0
    for n in range(1, len(session.app_logs) + 1):
        text = session.stderr_text(n).strip()
        if text:
            print(f"--- program run {n}, standard error (last lines) ---")
            print("\n".join(text.splitlines()[-20:]))
    print(f"Screenshots and logs: {session.dir}")
    return 1

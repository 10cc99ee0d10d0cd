#!/usr/bin/env python3
"""The real program in a private X server with its working folder, home and temporary folder on
one full file system, so that the colour-word practice block's file has nowhere to go and the
program asks what to do. Played as a participant and then a researcher would:

1. clicks on the right answer every 0.3 s from 2 s before the block's end to 2.5 s after it: the
   question comes up clear of the answers and nothing is discarded; the main window raised over it
   (no window manager), it comes back on top;
2. Tab, shift+Tab, Return, Space and Escape with the question up: the focus stays on "Try again",
   every key means "Try again", the question comes back and nothing is discarded;
3. presses every 0.3 s for 3 s at "Discard results": a second question comes up whose
   "Discard results" is elsewhere, and nothing is discarded;
4. the question's window destroyed from outside (as xkill does), then unmapped: it comes back;
5. space freed and "Try again" pressed: the complete file is in data-STROOP under the block's end
   time, nothing else is left on the file system, and the scored block starts.

usage: save_question.py path/to/vantrel
Exits with 77 (skipped) where no file system can be mounted."""

import csv
import ctypes
import datetime
import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BOX_BACKGROUND, BOX_GUARD_S, BUTTON1, BUTTON2, LIVE_PANEL, Failure, box_buttons, button_shown, centre, overlaps,
    practice_block_with_stray_clicks, run, trial_visible, wait_box)

SKIPPED = 77
QUIT_PRESS = (1870, 10)
# 10 px inside the top edge of the right answer, where the question used to put "Discard results".
STRAY = [(1130, LIVE_PANEL.options[1][1] + 10)]
ANSWERS = (LIVE_PANEL.options[0][0], LIVE_PANEL.options[0][1], LIVE_PANEL.options[1][2], LIVE_PANEL.options[1][3])

CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x00020000, 0x4000, 1 << 18


def full_file_system():
    """A private 64 KiB tmpfs, filled; returns its folder, or None where mounting is not allowed."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    where = tempfile.mkdtemp(prefix="vantrel-full-")
    if (libc.unshare(CLONE_NEWNS) != 0 or libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0
            or libc.mount(b"tmpfs", where.encode(), b"tmpfs", 0, b"size=64k") != 0):
        os.rmdir(where)
        return None
    for d in ("wd", "home", "tmp"):
        os.makedirs(os.path.join(where, d))
    fd = os.open(os.path.join(where, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"x" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)
    return where


def unmount(where):
    ctypes.CDLL("libc.so.6", use_errno=True).umount2(where.encode(), 2)  # MNT_DETACH
    shutil.rmtree(where, ignore_errors=True)


def entries_below(root):
    found = []
    for top, dirs, files in os.walk(root):
        found += [os.path.relpath(os.path.join(top, n), root) for n in dirs + files]
    return sorted(found)


class Battery:
    def __init__(self, s, where):
        self.s = s
        self.where = where
        self.wd = os.path.join(where, "wd")
        env = dict(s.env, HOME=os.path.join(where, "home"), TMPDIR=os.path.join(where, "tmp"))
        for var in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"):
            env.pop(var, None)
        self.app = s.start_app(self.wd, env=env)
        self.main = s.wait_main_window(self.app)
        self.question = None  # (window, geometry, when it was seen)

    def others(self):
        return [w for w in self.s.windows(self.app) if w != self.main]

    def wait_question(self, what, not_window=None, timeout=8):
        """Waits for a question window other than `not_window`, shown with its buttons."""
        found = wait_box(self.s, self.app, self.main, 2, not_window, timeout)
        if found:
            self.question, shot = found
            return shot
        self.s.shot(re.sub(r"\W+", "-", what) + "-timeout")
        raise Failure(f"{what}: no question on screen within {timeout} s (windows besides the main one: {self.others()})")

    def nothing_discarded(self, what):
        s = self.s
        shot = s.shot()
        s.check(not button_shown(shot, BUTTON1), f"{what}: the battery moved on to the next instructions page")
        s.check(not os.listdir(self.wd), f"{what}: the working folder holds {os.listdir(self.wd)}")

    def buttons(self, shot):
        found = box_buttons(shot, self.question[1])
        if len(found) != 2:
            raise Failure(f"the question's two buttons were not found in {self.question[1]}")
        return found

    def after_guard(self):
        time.sleep(max(0.0, self.question[2] + BOX_GUARD_S + 0.3 - time.monotonic()))


def body(s, where):
    b = Battery(s, where)
    slow, stray, ends_at = practice_block_with_stray_clicks(s, b.app, STRAY)

    # 1. The clicks met no button of the question.
    b.wait_question("after the clicks through the block's end")
    s.shot("1-question-after-stray-clicks")
    b.nothing_discarded("after the clicks through the block's end")
    x, y, w, h = b.question[1]
    s.check(not overlaps((x, y, x + w, y + h), ANSWERS), f"the question at {b.question[1]} covers the answers {ANSWERS}")
    first_height = h

    # The main window raised over it (no window manager): the question comes back on top.
    s.xdo(["windowraise", str(b.main)])
    time.sleep(0.5)
    shot = s.shot("1-after-the-main-window-was-raised")
    s.check(shot.px(x + 3, y + 3) == BOX_BACKGROUND and len(box_buttons(shot, b.question[1])) == 2,
            "the question did not come back on top of the main window raised over it")

    # 2. Keys: the focus frame stays on "Try again"; every answering key is "Try again".
    for keys in (["Tab", "Return"], ["Tab", "space"], ["shift+Tab", "Return"], ["shift+Tab", "space"],
                 ["Tab", "Tab", "Tab", "space"], ["Escape"], ["space"], ["Return"]):
        what = "after " + " ".join(keys)
        for k in keys[:-1]:
            s.key(k)
            time.sleep(0.2)
            frames = [focused for _, focused in b.buttons(s.shot())]
            s.check(frames == [True, False], f"after {k}: focus frames left to right {frames}, expected on \"Try again\" only")
        old = b.question[0]
        s.key(keys[-1])
        b.wait_question(what, not_window=old)
        b.nothing_discarded(what)
    s.shot("2-question-after-keys")

    # 3. A researcher's press on "Discard results", repeated every 0.3 s for 3 s at the same place.
    b.after_guard()
    discard = centre(b.buttons(s.shot())[1][0])
    until = time.monotonic() + 3.0
    while time.monotonic() < until:
        s.click(*discard)
        time.sleep(0.3)
    time.sleep(0.5)
    shot = b.wait_question("after presses at \"Discard results\"")
    s.shot("3-confirmation-after-repeated-presses")
    b.nothing_discarded("after presses at \"Discard results\"")
    s.check(b.question[1][3] < first_height, f"the second question {b.question[1]} is not the shorter confirmation")
    second_discard = b.buttons(shot)[1][0]
    s.check(not (second_discard[0] <= discard[0] < second_discard[2] and second_discard[1] <= discard[1] < second_discard[3]),
            f"the confirmation's \"Discard results\" {second_discard} lies at the first one's place {discard}")
    old = b.question[0]
    s.key("Escape")  # keeps the results: the question comes back
    b.wait_question("after Escape on the confirmation", not_window=old)
    s.check(b.question[1][3] == first_height, f"after Escape on the confirmation: {b.question[1]} is not the question")
    b.nothing_discarded("after Escape on the confirmation")

    # 4. The system takes the question's window away.
    for how in ("windowclose", "windowunmap"):
        old = b.question[0]
        s.xdo([how, str(old)])
        b.wait_question(f"after xdotool {how}", not_window=old)
        s.shot(f"4-question-back-after-{how}")
        b.nothing_discarded(f"after xdotool {how}")

    # 5. Room made, "Try again" pressed: the file as the block ended, and the next block.
    os.remove(os.path.join(where, "filler"))
    b.after_guard()
    try_again, focused = b.buttons(s.shot())[0]
    s.check(focused, "the left button of the question is not the focused \"Try again\"")
    s.click(*centre(try_again))
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the scored block's instructions after \"Try again\"", 10,
               name="5-next-block", proc=b.app)
    s.check(not b.others(), f"windows besides the main window after \"Try again\": {b.others()}")
    check_file(s, where, slow, stray, ends_at)

    s.click(*centre(BUTTON1))
    s.wait_for(lambda sh: button_shown(sh, BUTTON2), "the scored block's task page", 10, proc=b.app)
    s.click(*centre(BUTTON2))
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the scored block's first trial", 10, name="5-scored-block", proc=b.app)
    s.click(*QUIT_PRESS)
    s.expect_exit(b.app, 0, 5, "press on the quit area")
    s.check("unhandled failure" not in s.stderr_text(1), "the program reported an unhandled failure")


def check_file(s, where, slow, stray, ends_at):
    folder = os.path.join(where, "wd", "data-STROOP")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not s.check(len(names) == 1, f"data-STROOP should hold the practice file, holds {names}"):
        return
    name = names[0]
    near_end = {f"PRACTICE-STROOP-P07-{t.hour}{t.minute}{t.second}.csv"
                for t in (ends_at + datetime.timedelta(seconds=d) for d in range(-2, 4))}
    s.check(name in near_end, f"{name} is not named after the block's end ({ends_at:%H:%M:%S})")
    # Caches the desktop libraries keep in the home folder are not the program's.
    left = [e for e in entries_below(where) if not e.startswith(os.path.join("home", "."))]
    s.check(left == ["home", "tmp", "wd", "wd/data-STROOP", "wd/data-STROOP/" + name],
            f"the file system holds {left} besides the file")
    with open(os.path.join(folder, name), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    header, rows = rows[0], rows[1:]
    s.check(len(header) == 25 and header[0] == "DATE", f"header {header[:3]}...")
    s.check(slow <= len(rows) <= slow + stray,
            f"{len(rows)} rows for {slow} answers a trial apart and {stray} more clicks before the block's end")
    s.check([r[3] for r in rows] == [str(i) for i in range(1, len(rows) + 1)], "TRIAL does not run 1, 2, ... down the file")
    s.check(all(len(r) == 25 and r[2] == "P07" for r in rows), "rows without 25 fields or SUBID P07")
    s.check(all(r[0] == ends_at.strftime("%Y-%m-%d") for r in rows), "DATE is not the block's end date")
    if rows:
        s.check(all(r[15] == rows[-1][14] for r in rows), "FINAL_SCORE is not the last SCORE_AT_TRIAL on every row")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    disk = full_file_system()
    if disk is None:
        print("SKIP: no right to mount a small file system here (needs root or CAP_SYS_ADMIN)")
        sys.exit(SKIPPED)
    try:
        code = run("save-question", lambda s: body(s, disk), sys.argv[1])
    finally:
        unmount(disk)
    sys.exit(code)

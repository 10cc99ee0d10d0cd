#!/usr/bin/env python3
"""The real program in a private X server, its working folder 3 000 characters long with a file in
the place of its data-STROOP, so that the colour-word practice block's file goes to the documents
folder (or, with --documents-refuse, to the temporary folder) and a notice says where. Played as a
participant and then a researcher would:

1. clicks across both answers every 0.3 s from 2 s before the block's end to 2.5 s after it, where
   a notice centred on the window would have its "OK": the notice comes up on the screen, clear
   of the answers, and stays;
2. Ctrl+C on the notice: the text copied names the working folder and the path the file went to,
   whole;
3. the main window raised over it (no window manager): the notice comes back on top;
4. (--all-steps) Space, Return, Escape, Enter, Tab and Space, shift+Tab and Return, and a window
   manager's close request to the notice or to the main window: it stays; its window destroyed
   from outside (as xkill does), then unmapped: it comes back;
5. a press on its "OK" after its first second closes it and the battery goes on;
6. the file is where the notice says: complete, and nowhere else.

usage: saved_elsewhere.py path/to/vantrel [--screen WxH] [--scale F] [--documents-refuse] [--all-steps]
--screen and --scale (QT_SCALE_FACTOR) default to 1920x1080 and 1."""

import argparse
import csv
import datetime
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BOX_BACKGROUND, BOX_GUARD_S, Failure, Layout, box_buttons, button_shown, centre, clipboard_text, overlaps,
    practice_block_with_stray_clicks, run, wait_box)

WD_LENGTH = 3000


def within(r, fx, fy):
    """The point at fractions fx, fy across rectangle r."""
    return (int(r[0] + (r[2] - r[0]) * fx), int(r[1] + (r[3] - r[1]) * fy))


class Battery:
    def __init__(self, s, g, scale, documents_refuse):
        self.s = s
        self.g = g
        left, right = g.live.options
        self.answers = (left[0], left[1], right[2], right[3])
        # Across both answers, and where a notice centred on the main window has its "OK".
        self.strays = [within(right, 0.5, 0.5), within(left, 0.5, 0.5), within(right, 0.3, 0.3),
                       within(left, 0.2, 0.7), within(right, 0.8, 0.8)]
        # Folders as deep as a study's folders can be: the working folder is 3 000 characters long,
        # home and temporary folder beside it nearly as long.
        top = s.dir
        n = 0
        while len(top) < WD_LENGTH - 200:
            top = os.path.join(top, f"participants-of-group-{n}-second-wave-of-the-attention-study")
            n += 1
        top = os.path.join(top, "x" * (WD_LENGTH - len(top) - 5))
        self.wd, self.home, self.tmp = (os.path.join(top, d) for d in ("wd-", "home", "tmp"))
        assert len(self.wd) == WD_LENGTH, len(self.wd)
        for d in (self.wd, self.home, self.tmp):
            os.makedirs(d)
        with open(os.path.join(self.wd, "data-STROOP"), "w") as f:
            f.write("not a folder")
        self.documents_refuse = documents_refuse
        if documents_refuse:
            with open(os.path.join(self.home, "Documents"), "w") as f:
                f.write("not a folder")
        self.saved_in = os.path.join(self.tmp if documents_refuse else os.path.join(self.home, "Documents"), "data-STROOP")
        env = dict(s.env, HOME=self.home, TMPDIR=self.tmp)
        if scale != 1.0:
            env["QT_SCALE_FACTOR"] = str(scale)
        for var in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"):
            env.pop(var, None)
        self.app = s.start_app(self.wd, env=env)
        self.main = s.wait_main_window(self.app)
        self.notice = None  # (window, geometry, when it was seen)

    def others(self):
        return [w for w in self.s.windows(self.app) if w != self.main]

    def wait_notice(self, what, not_window=None, timeout=8):
        """Waits for a box other than `not_window` with one button, drawn."""
        found = wait_box(self.s, self.app, self.main, 1, not_window, timeout)
        if found:
            self.notice, shot = found
            return shot
        moved_on = button_shown(self.s.shot(re.sub(r"\W+", "-", what) + "-timeout"), self.g.button1)
        raise Failure(f"{what}: no notice on screen within {timeout} s (windows besides the main one: {self.others()})"
                      + ("; the battery moved on to the next instructions page" if moved_on else ""))

    def still_up(self, what):
        """The same notice is on the screen and the battery has not moved on."""
        s = self.s
        time.sleep(0.3)
        if self.app.poll() is not None:
            raise Failure(f"{what}: the program ended (exit code {self.app.returncode})")
        shot = s.shot()
        up = self.notice[0] in self.others()
        s.check(up, f"{what}: the notice is gone")
        s.check(not button_shown(shot, self.g.button1), f"{what}: the battery moved on to the next instructions page")
        return up

    def ok_button(self):
        found = box_buttons(self.s.shot(), self.notice[1])
        if len(found) != 1:
            raise Failure(f"the notice's button was not found in {self.notice[1]}")
        self.s.check(not found[0][1], "the notice's \"OK\" is drawn with the keyboard focus")
        return found[0][0]

    def after_guard(self):
        time.sleep(max(0.0, self.notice[2] + BOX_GUARD_S + 0.3 - time.monotonic()))


def body(s, scale, documents_refuse, all_steps):
    g = Layout(*s.screen, scale)
    b = Battery(s, g, scale, documents_refuse)
    slow, stray, ends_at = practice_block_with_stray_clicks(s, b.app, b.strays, g=g)

    # 1. The clicks through the block's end met no button of the notice; it is on the screen,
    # clear of the answers.
    b.wait_notice("after the clicks through the block's end")
    s.shot("1-notice-after-stray-clicks")
    x, y, w, h = b.notice[1]
    s.check(0 <= x and 0 <= y and x + w <= g.w and y + h <= g.h, f"the notice at {b.notice[1]} is not inside the {g.w}x{g.h} screen")
    s.check(not overlaps((x, y, x + w, y + h), b.answers), f"the notice at {b.notice[1]} covers the answers {b.answers}")
    if not b.still_up("after the clicks through the block's end"):
        raise Failure("the notice was closed by the participant's clicks")

    # 2. Its text, copied: the paths whole.
    s.key("ctrl+c")
    copied = clipboard_text(s.display) or ""
    for path, what in ((os.path.join(b.wd, "data-STROOP"), "the working folder's data-STROOP"),
                       (b.saved_in, "the folder the file went to")):
        s.check(path in copied, f"the notice's text ({len(copied)} characters copied) does not name {what} whole")
    if not b.still_up("after Ctrl+C"):
        raise Failure("the notice was closed by Ctrl+C")

    # 3. The main window raised over it.
    s.xdo(["windowraise", str(b.main)])
    time.sleep(0.5)
    shot = s.shot("3-after-the-main-window-was-raised")
    s.check(shot.px(x + 3, y + 3) == BOX_BACKGROUND and len(box_buttons(shot, b.notice[1])) == 1,
            "the notice did not come back on top of the main window raised over it")

    if all_steps:
        keys_close_and_taken_away(s, b)

    # 5. The researcher's press on "OK" after the guard.
    b.after_guard()
    s.click(*centre(b.ok_button()))
    s.wait_for(lambda sh: button_shown(sh, g.button1), "the scored block's instructions after \"OK\"", 10,
               name="5-next-block", proc=b.app)
    s.check(not b.others(), f"windows besides the main window after \"OK\": {b.others()}")

    # 6. The file where the notice says.
    check_file(s, b, slow, stray, ends_at)
    s.click(*g.quit_press)
    s.expect_exit(b.app, 0, 5, "press on the quit area")
    s.check("unhandled failure" not in s.stderr_text(1), "the program reported an unhandled failure")


def keys_close_and_taken_away(s, b):
    # 4. Keys and a window manager's close request.
    for keys in (["space"], ["Return"], ["Escape"], ["KP_Enter"], ["Tab", "space"], ["shift+Tab", "Return"]):
        for k in keys:
            s.key(k)
            time.sleep(0.1)
        if not b.still_up("after " + " ".join(keys)):
            raise Failure(f"the notice was closed by {' '.join(keys)}")
    for target, what in ((b.notice[0], "the notice"), (b.main, "the main window")):
        s.close_request(target)
        if not b.still_up(f"after a close request to {what}"):
            raise Failure(f"the notice was closed by a close request to {what}")
    s.shot("4-notice-after-keys-and-close")

    # The system takes its window away.
    for how in ("windowclose", "windowunmap"):
        old = b.notice[0]
        s.xdo([how, str(old)])
        b.wait_notice(f"after xdotool {how}", not_window=old)
        s.shot(f"4-notice-back-after-{how}")
        s.check(not button_shown(s.shot(), b.g.button1), f"after xdotool {how}: the battery moved on")


def check_file(s, b, slow, stray, ends_at):
    folder = b.saved_in
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not s.check(len(names) == 1, f"{folder} should hold the practice file, holds {names}"):
        return
    saved = os.path.join(folder, names[0])
    near_end = {f"PRACTICE-STROOP-P07-{t.hour}{t.minute}{t.second}.csv"
                for t in (ends_at + datetime.timedelta(seconds=d) for d in range(-2, 4))}
    s.check(names[0] in near_end, f"{names[0]} is not named after the block's end ({ends_at:%H:%M:%S})")
    s.check(os.listdir(b.wd) == ["data-STROOP"] and os.path.isfile(os.path.join(b.wd, "data-STROOP")),
            f"the working folder holds {os.listdir(b.wd)}")
    if not b.documents_refuse:
        s.check(not os.listdir(b.tmp), f"the temporary folder holds {os.listdir(b.tmp)}")
    with open(saved, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    header, rows = rows[0], rows[1:]
    s.check(len(header) == 25 and header[0] == "DATE", f"header {header[:3]}...")
    s.check(slow <= len(rows) <= slow + stray,
            f"{len(rows)} rows for {slow} answers a trial apart and {stray} more clicks before the block's end")
    s.check([r[3] for r in rows] == [str(i) for i in range(1, len(rows) + 1)], "TRIAL does not run 1, 2, ... down the file")
    s.check(all(len(r) == 25 and r[2] == "P07" for r in rows), "rows without 25 fields or SUBID P07")
    if rows:
        s.check(all(r[15] == rows[-1][14] for r in rows), "FINAL_SCORE is not the last SCORE_AT_TRIAL on every row")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("binary")
    parser.add_argument("--screen", default="1920x1080")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--documents-refuse", action="store_true")
    parser.add_argument("--all-steps", action="store_true")
    a = parser.parse_args()
    screen = tuple(int(v) for v in a.screen.split("x"))
    title = f"saved-elsewhere-{a.screen}-{a.scale:g}" + ("-temp" if a.documents_refuse else "")
    sys.exit(run(title, lambda s: body(s, a.scale, a.documents_refuse, a.all_steps), a.binary, screen=screen))

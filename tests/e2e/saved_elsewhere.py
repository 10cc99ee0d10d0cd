#!/usr/bin/env python3
"""The real program in a private X server with a file in the place of the working folder's
data-STROOP, so that the colour-word practice block's file goes to the documents folder and a
notice says where. Played as a participant and then a researcher would:

1. clicks on the right answer every 0.3 s from 2 s before the block's end to 2.5 s after it, where
   a notice centred on the window would have its "OK": the notice comes up clear of the answers
   and stays;
2. Space, Return, Escape, Enter, Tab and Space, shift+Tab and Return, and a window manager's close
   request to the notice or to the main window: it stays;
3. its window destroyed from outside (as xkill does), then unmapped: it comes back;
4. a press on its "OK" after its first second closes it and the battery goes on;
5. the file is in the documents folder the notice names (its text cannot be read from outside on
   Linux): complete, and nowhere else.

usage: saved_elsewhere.py path/to/vantrel"""

import csv
import datetime
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BOX_GUARD_S, BUTTON1, LIVE_PANEL, Failure, box_buttons, button_shown, centre, overlaps,
    practice_block_with_stray_clicks, run, wait_box)

QUIT_PRESS = (1870, 10)
# Inside the right answer, where a notice centred on the main window has its "OK".
STRAY = [(1154, 589), (1130, 578), (1180, 600)]
ANSWERS = (LIVE_PANEL.options[0][0], LIVE_PANEL.options[0][1], LIVE_PANEL.options[1][2], LIVE_PANEL.options[1][3])


class Battery:
    def __init__(self, s):
        self.s = s
        # Long paths, as a study's folders often are, make a taller notice.
        top = os.path.join(s.dir, "attention-study-spring-term", "session-folders-of-the-lab",
                           "participants-of-group-b-second-wave")
        self.wd, self.home, self.tmp = (os.path.join(top, d) for d in ("wd", "home", "tmp"))
        for d in (self.wd, self.home, self.tmp):
            os.makedirs(d)
        with open(os.path.join(self.wd, "data-STROOP"), "w") as f:
            f.write("not a folder")
        env = dict(s.env, HOME=self.home, TMPDIR=self.tmp)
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
        moved_on = button_shown(self.s.shot(re.sub(r"\W+", "-", what) + "-timeout"), BUTTON1)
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
        s.check(not button_shown(shot, BUTTON1), f"{what}: the battery moved on to the next instructions page")
        return up

    def ok_button(self):
        found = box_buttons(self.s.shot(), self.notice[1])
        if len(found) != 1:
            raise Failure(f"the notice's button was not found in {self.notice[1]}")
        self.s.check(not found[0][1], "the notice's \"OK\" is drawn with the keyboard focus")
        return found[0][0]

    def after_guard(self):
        time.sleep(max(0.0, self.notice[2] + BOX_GUARD_S + 0.3 - time.monotonic()))


def body(s):
    b = Battery(s)
    slow, stray, ends_at = practice_block_with_stray_clicks(s, b.app, STRAY)

    # 1. The clicks through the block's end met no button of the notice.
    b.wait_notice("after the clicks through the block's end")
    s.shot("1-notice-after-stray-clicks")
    x, y, w, h = b.notice[1]
    s.check(not overlaps((x, y, x + w, y + h), ANSWERS), f"the notice at {b.notice[1]} covers the answers {ANSWERS}")
    if not b.still_up("after the clicks through the block's end"):
        raise Failure("the notice was closed by the participant's clicks")

    # 2. Keys and a window manager's close request.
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
    s.shot("2-notice-after-keys-and-close")

    # 3. The system takes its window away.
    for how in ("windowclose", "windowunmap"):
        old = b.notice[0]
        s.xdo([how, str(old)])
        b.wait_notice(f"after xdotool {how}", not_window=old)
        s.shot(f"3-notice-back-after-{how}")
        s.check(not button_shown(s.shot(), BUTTON1), f"after xdotool {how}: the battery moved on")

    # 4. The researcher's press on "OK" after the guard.
    b.after_guard()
    s.click(*centre(b.ok_button()))
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the scored block's instructions after \"OK\"", 10,
               name="4-next-block", proc=b.app)
    s.check(not b.others(), f"windows besides the main window after \"OK\": {b.others()}")

    # 5. The file where the notice says.
    check_file(s, b, slow, stray, ends_at)
    s.click(*QUIT_PRESS)
    s.expect_exit(b.app, 0, 5, "press on the quit area")
    s.check("unhandled failure" not in s.stderr_text(1), "the program reported an unhandled failure")


def check_file(s, b, slow, stray, ends_at):
    folder = os.path.join(b.home, "Documents", "data-STROOP")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not s.check(len(names) == 1, f"{folder} should hold the practice file, holds {names}"):
        return
    saved = os.path.join(folder, names[0])
    near_end = {f"PRACTICE-STROOP-P07-{t.hour}{t.minute}{t.second}.csv"
                for t in (ends_at + datetime.timedelta(seconds=d) for d in range(-2, 4))}
    s.check(names[0] in near_end, f"{names[0]} is not named after the block's end ({ends_at:%H:%M:%S})")
    s.check(os.listdir(b.wd) == ["data-STROOP"] and os.path.isfile(os.path.join(b.wd, "data-STROOP")),
            f"the working folder holds {os.listdir(b.wd)}")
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
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("saved-elsewhere", body, sys.argv[1]))

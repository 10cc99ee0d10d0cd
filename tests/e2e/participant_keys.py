#!/usr/bin/env python3
"""The real program in a private X server, driven with real keys: after the empty-ID message the
ID can be typed straight away; on the instructions page, the task page and during a running
block Tab, Space and Return change nothing, and the block goes on with its trials.

usage: participant_keys.py path/to/vantrel"""

import csv
import glob
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BUTTON1, BUTTON2, CLOCK, GREY_LOGIN, LIVE_PANEL, LOGIN, LOGIN_OK, Failure, button_shown, centre,
    is_white, run, trial_visible)

KEYS = ["Tab", "space", "Return", "Tab", "Tab", "space", "KP_Enter", "shift+Tab", "space"]


def press_keys(s):
    for k in KEYS:
        s.key(k)
        time.sleep(0.05)


def wait_message_closed(s, app, main_win):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and [w for w in s.windows(app) if w != main_win]:
        time.sleep(0.1)
    if [w for w in s.windows(app) if w != main_win]:
        raise Failure("the empty-ID message did not close on Return")


def body(s):
    work = os.path.join(s.dir, "work")
    os.makedirs(work)
    app = s.start_app(work)
    main_win = s.wait_main_window(app)
    s.wait_for(lambda sh: sh.px(LOGIN[0] + 5, LOGIN[1] + 7) == GREY_LOGIN, "the login page", 20, proc=app)

    # Empty ID: the message, then typing goes straight into the field.
    s.click(*centre(LOGIN_OK))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not [w for w in s.windows(app) if w != main_win]:
        time.sleep(0.1)
    if not [w for w in s.windows(app) if w != main_win]:
        raise Failure("\"OK\" with an empty ID showed no message")
    s.key("Return")
    wait_message_closed(s, app, main_win)
    time.sleep(0.3)
    s.type_text("k 9")
    s.click(*centre(LOGIN_OK))
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the instructions page after typing the ID", 10,
               name="instructions", proc=app)

    # Instructions page: keys do nothing.
    press_keys(s)
    time.sleep(0.5)
    shot = s.shot("instructions-after-keys")
    s.check(button_shown(shot, BUTTON1) and not button_shown(shot, BUTTON2),
            f"keys on the instructions page changed the page ({shot.label()}.png)")

    # Task page: keys start no countdown.
    s.click(*centre(BUTTON1))
    s.wait_for(lambda sh: button_shown(sh, BUTTON2), "the task page", 10, name="task", proc=app)
    press_keys(s)
    time.sleep(1.5)
    shot = s.shot("task-after-keys")
    s.check(button_shown(shot, BUTTON2), f"keys on the task page hid the start button ({shot.label()}.png)")
    s.check(shot.count(CLOCK, is_white, step=3) == 0, f"keys on the task page started the countdown ({shot.label()}.png)")

    # A running block: keys between answers leave the block running.
    s.click(*centre(BUTTON2))
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the first trial", 10, name="first-trial", proc=app)
    presses = 0
    for round_ in range(4):
        for _ in range(2):
            s.click(*centre(LIVE_PANEL.options[presses % 2]))
            presses += 1
            time.sleep(0.6)
        press_keys(s)
        time.sleep(0.3)
        shot = s.shot(f"block-after-keys-{round_}")
        s.check(trial_visible(shot, "dt") and not button_shown(shot, BUTTON1),
                f"keys during the block took the trial off the screen ({shot.label()}.png)")
    s.park_pointer()

    folder = os.path.join(work, "data-STROOP")
    deadline = time.monotonic() + 40
    files = []
    while time.monotonic() < deadline and not files:
        files = glob.glob(os.path.join(folder, "PRACTICE-STROOP-k 9-*.csv"))
        time.sleep(0.5)
    if not files:
        raise Failure("the practice block wrote no results file")
    with open(files[0], newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    s.check(len(rows) == presses, f"the results file should hold all {presses} answers, holds {len(rows)}")
    s.check(all(r["SUBID"] == "k 9" for r in rows), "SUBID should be the ID typed after the message")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("participant-keys", body, sys.argv[1]))

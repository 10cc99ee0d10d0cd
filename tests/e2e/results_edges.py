#!/usr/bin/env python3
"""The real program in a private X server, one practice block per run, as a new user meets the
edges of the results file:

1. the ID "=1+1" in an ordinary working folder: the file is where it belongs, every RESP_RT is
   whole microseconds in milliseconds (at most three decimals), SUBID is "'=1+1", and no message;
2. the working folder removed during the block, with a home folder that has no Documents yet:
   the file lands in $HOME/Documents/data-STROOP, one notice says so, the program goes on after
   a press on its "OK", and nothing appears at the file system's root.

usage: results_edges.py path/to/vantrel"""

import csv
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BUTTON1, LIVE_PANEL, Failure, box_buttons, button_shown, centre, log_in_and_start, run, trial_visible)

QUIT_PRESS = (1870, 10)
BLOCK_S = 30
RT = re.compile(r"^\d+(\.\d{1,3})?$")


def practice_block(s, app, main_win, id_text, during_block=None):
    """Logs in with `id_text`, runs the colour-word practice block with presses every half second
    and returns once the block has ended (the next block's instructions page or a message)."""
    log_in_and_start(s, app, id_text)
    start = time.monotonic() + 3.0
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the first trial", 10, proc=app)
    if during_block:
        during_block()
    presses = 0
    while time.monotonic() < start + BLOCK_S - 0.8:
        s.click(*centre(LIVE_PANEL.options[presses % 2]))
        presses += 1
        time.sleep(0.5)
    # The block ends on the program's own clock; then a message or the next instructions page.
    deadline = start + BLOCK_S + 10
    while time.monotonic() < deadline:
        if app.poll() is not None:
            raise Failure(f"the program ended (exit code {app.returncode}) at the end of the block")
        if [w for w in s.windows(app) if w != main_win]:
            break
        if button_shown(s.shot(), BUTTON1):
            break
        time.sleep(0.1)
    time.sleep(1.0)  # a second message, if any, would be up by now
    return presses


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f, strict=True))


def check_rows(s, path, subid, presses, what):
    rows = read_rows(path)[1:]
    s.check(rows, f"{what}: the file holds no trial rows")
    s.check(len(rows) <= presses, f"{what}: {len(rows)} rows for {presses} presses")
    for bad, say in (([n for n, r in enumerate(rows, 1) if len(r) != 25], "do not have 25 fields"),
                     ([n for n, r in enumerate(rows, 1) if len(r) > 2 and r[2] != subid], f"have a SUBID other than {subid!r}"),
                     ([n for n, r in enumerate(rows, 1) if len(r) > 13 and not RT.match(r[13])],
                      "have a RESP_RT with more than three decimals")):
        if bad:
            first = rows[bad[0] - 1]
            s.check(False, f"{what}: {len(bad)} of {len(rows)} rows {say}, e.g. row {bad[0]}: {first[2:3]} {first[13:14]}")


def formula_id_in_ordinary_folder(s):
    work = os.path.join(s.dir, "work1")
    os.makedirs(work)
    app = s.start_app(work)
    main_win = s.wait_main_window(app)
    presses = practice_block(s, app, main_win, "=1+1")
    s.shot("run1-after-block")
    extra = [w for w in s.windows(app) if w != main_win]
    s.check(not extra, f"run 1: {len(extra)} message window(s) after a block saved where it belongs")
    folder = os.path.join(work, "data-STROOP")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    s.check(len(names) == 1 and re.fullmatch(r"PRACTICE-STROOP-=1\+1-\d{3,6}\.csv", names[0] if names else ""),
            f"run 1: data-STROOP should hold one practice file for the ID =1+1, holds {names}")
    if names:
        check_rows(s, os.path.join(folder, names[0]), "'=1+1", presses, "run 1")
    s.click(*QUIT_PRESS)
    s.expect_exit(app, 0, 5, "run 1: press on the quit area")


def working_folder_removed(s):
    work = os.path.join(s.dir, "work2")
    home = os.path.join(s.dir, "home2")
    os.makedirs(work)
    os.makedirs(home)
    root_before = sorted(os.listdir("/"))
    env = dict(s.env, HOME=home)
    for var in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"):
        env.pop(var, None)
    app = s.start_app(work, env=env)
    main_win = s.wait_main_window(app)
    presses = practice_block(s, app, main_win, "P-gone", during_block=lambda: os.rmdir(work))
    s.shot("run2-after-block")

    extra = [w for w in s.windows(app) if w != main_win]
    s.check(len(extra) == 1, f"run 2: expected one message window after the block, found {len(extra)}")
    folder = os.path.join(home, "Documents", "data-STROOP")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    s.check(len(names) == 1 and re.fullmatch(r"PRACTICE-STROOP-P-gone-\d{3,6}\.csv", names[0] if names else ""),
            f"run 2: {folder} should hold one practice file, holds {names}")
    if names:
        check_rows(s, os.path.join(folder, names[0]), "P-gone", presses, "run 2")
    s.check(not os.path.exists(work), "run 2: the removed working folder was made again")
    root_after = sorted(os.listdir("/"))
    if s.check(root_after == root_before,
               f"run 2: the file system's root changed: new {sorted(set(root_after) - set(root_before))}") is False:
        stray = "/data-STROOP"
        if stray[1:] not in root_before and os.path.isdir(stray):
            for name in os.listdir(stray):
                if name.startswith("PRACTICE-STROOP-P-gone-"):
                    os.remove(os.path.join(stray, name))
            if not os.listdir(stray):
                os.rmdir(stray)

    # The notice closes with a press on its "OK" (it ignores presses for its first second, long past
    # by now) and the battery goes on with the scored block's instructions.
    if extra:
        time.sleep(0.3)
        ok = box_buttons(s.shot(), s.window_geometry(extra[0]))
        if len(ok) != 1:
            raise Failure(f"run 2: the notice's \"OK\" was not found ({len(ok)} buttons)")
        s.click(*centre(ok[0][0]))
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the scored block's instructions after the notice", 10,
               name="run2-next-block", proc=app)
    s.check(len(s.windows(app)) == 1, "run 2: a window besides the main window is still open after \"OK\"")
    s.click(*QUIT_PRESS)
    s.expect_exit(app, 0, 5, "run 2: press on the quit area")
    s.check("unhandled failure" not in s.stderr_text(2), "run 2: the program reported an unhandled failure")


def body(s):
    formula_id_in_ordinary_folder(s)
    working_folder_removed(s)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("results-edges", body, sys.argv[1]))

#!/usr/bin/env python3
"""The real program in a private X server, closed by the system in the middle of a block: the
colour-word practice block is played to its end and writes its file; during the scored block that
follows, the main window gets the close request a window manager sends for Alt+F4 or its close
button. The program ends at once with exit code 0, the running block writes no file anywhere, and
the practice block's file is unchanged and complete.

usage: system_close.py path/to/vantrel"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BUTTON1, BUTTON2, LIVE_PANEL, Failure, button_shown, centre, run, trial_visible  # noqa: E402
from results_edges import check_rows, practice_block, read_rows  # noqa: E402


def files_below(root):
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".")]  # caches the desktop libraries keep in the home folder
        found += [os.path.relpath(os.path.join(top, n), root) for n in files]
    return sorted(found)


def body(s):
    root = os.path.join(s.dir, "run")
    wd, home, tmp = (os.path.join(root, d) for d in ("wd", "home", "tmp"))
    for d in (wd, home, tmp):
        os.makedirs(d)
    env = dict(s.env, HOME=home, TMPDIR=tmp)
    for var in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"):
        env.pop(var, None)
    app = s.start_app(wd, env=env)
    main_win = s.wait_main_window(app)

    presses = practice_block(s, app, main_win, "P07")
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the scored block's instructions", 10, proc=app)
    written = files_below(root)
    if len(written) != 1 or not written[0].startswith(os.path.join("wd", "data-STROOP", "PRACTICE-STROOP-P07-")):
        raise Failure(f"after the practice block the folders hold {written}, expected its one file in wd/data-STROOP")
    practice = os.path.join(root, written[0])
    with open(practice, "rb") as f:
        before = f.read()
    s.check(before.endswith(b"\r\n"), "the practice file does not end with a whole line")
    check_rows(s, practice, "P07", presses, "practice file before the close")

    s.click(*centre(BUTTON1))
    s.wait_for(lambda sh: button_shown(sh, BUTTON2), "the scored block's task page", 10, proc=app)
    s.click(*centre(BUTTON2))
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the scored block's first trial", 10, name="scored-block", proc=app)
    for n in range(4):
        s.click(*centre(LIVE_PANEL.options[n % 2]))
        time.sleep(0.5)

    s.close_request(main_win)
    s.expect_exit(app, 0, 5, "a close request to the main window during a block")
    left = files_below(root)
    s.check(left == written, f"the folders hold {left} after the close, expected only {written}")
    with open(practice, "rb") as f:
        s.check(f.read() == before, "the practice block's file changed when the program was closed")
    rows = read_rows(practice)
    s.check(rows and len(rows[0]) == 25 and rows[0][0] == "DATE", f"the practice file's header is {rows[:1]}")
    s.check("unhandled failure" not in s.stderr_text(1), "the program reported an unhandled failure")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("system-close", body, sys.argv[1]))

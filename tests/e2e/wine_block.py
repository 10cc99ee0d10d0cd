#!/usr/bin/env python3
"""The Windows program as a lab gets it: unpacked from its zip alone into an empty folder, started
under Wine with a fresh prefix in a private X server. Logs in with a non-ASCII ID, plays the
colour-word practice block with presses, checks the file (rows, CRLF line ends, RTs, SUBID) and
ends the program with the quit area (exit code 0). A second run is ended by Alt+F4 during the
block: exit code 0 and no file.

usage: wine_block.py dist/vantrel-<version>-windows-x64.zip"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    LIVE_PANEL, Failure, centre, log_in_and_start, run, trial_visible)
from results_edges import QUIT_PRESS, check_rows, practice_block  # noqa: E402

SUBID = "Wä-7"


def prepare(s):
    prefix = os.path.join(s.dir, "wine-prefix")
    s.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", QT_QPA_PLATFORM="windows")
    r = subprocess.run(["wineboot", "-i"], env=s.env, capture_output=True, timeout=180)
    if r.returncode != 0:
        raise Failure(f"wineboot -i failed with exit code {r.returncode}")
    subprocess.run(["wineserver", "-w"], env=s.env, timeout=180)


def body(s):
    work = os.path.join(s.dir, "work")
    os.makedirs(work)
    app = s.start_app(work)
    main_win = s.wait_main_window(app, timeout=60)
    presses = practice_block(s, app, main_win, SUBID)
    s.shot("after-block")
    folder = os.path.join(work, "data-STROOP")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    s.check(len(names) == 1 and re.fullmatch(r"PRACTICE-STROOP-Wä-7-\d{3,6}\.csv", names[0] if names else ""),
            f"data-STROOP should hold one practice file for the ID {SUBID}, holds {names}")
    if names:
        path = os.path.join(folder, names[0])
        with open(path, "rb") as f:
            raw = f.read()
        lines = raw.split(b"\r\n")
        s.check(raw.endswith(b"\r\n") and not any(b"\n" in line or b"\r" in line for line in lines),
                "every line should end with CRLF and no other line break should stand in the file")
        check_rows(s, path, SUBID, presses, "Windows")
    s.click(*QUIT_PRESS)
    s.expect_exit(app, 0, 20, "press on the quit area")
    s.check(sorted(os.listdir(work)) == ["data-STROOP"], f"the working folder holds {sorted(os.listdir(work))}")
    alt_f4_during_block(s)


def alt_f4_during_block(s):
    work = os.path.join(s.dir, "work2")
    os.makedirs(work)
    app = s.start_app(work)
    s.wait_main_window(app, timeout=60)
    log_in_and_start(s, app, "k", login_timeout=30, of=" of run 2")
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the first trial of run 2", 10, proc=app)
    s.click(*centre(LIVE_PANEL.options[1]))
    s.key("alt+F4")
    s.expect_exit(app, 0, 20, "Alt+F4 during a block")
    s.check(not os.listdir(work), f"run 2: the working folder holds {sorted(os.listdir(work))} after Alt+F4")


def main(zip_path):
    unpacked = tempfile.mkdtemp(prefix="vantrel-zip-")
    try:
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(unpacked)
        exes = [os.path.join(d, f) for d, _, files in os.walk(unpacked) for f in files if f == "vantrel.exe"]
        if len(exes) != 1:
            print(f"FAIL: the zip should hold one vantrel.exe, holds {len(exes)}")
            return 1
        if shutil.which("wine") is None:
            print("FAIL: wine is not installed (see scripts/packages-windows.txt)")
            return 1
        return run("wine-block", body, exes[0], launcher=["wine"], prepare=prepare)
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))

#!/usr/bin/env python3
"""The real program in a private X server: the login screen's look and the three ways
out before a battery is finished (quit area, "Abbrechen", quit area during a block),
and the refusal of an empty ID.

usage: quit_area.py path/to/vantrel"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BLACK, BUTTON1, BUTTON2, GREY_LOGIN, LOGIN, LOGIN_CANCEL, LOGIN_FIELD, LOGIN_OK,
    QUIT_AREA, VERS, VERS1, Failure, button_shown, caption_fits, centre, exactly, is_not_black,
    run, trial_visible)

QUIT_PRESS = (1870, 10)


def fresh_workdir(s, n):
    d = os.path.join(s.dir, f"work{n}")
    os.makedirs(d)
    return d


def start_at_login(s, workdir, shot_name):
    app = s.start_app(workdir)
    win = s.wait_main_window(app)
    login = s.wait_for(lambda sh: sh.px(LOGIN[0] + 5, LOGIN[1] + 7) == GREY_LOGIN, "the login page", 20,
                       name=shot_name, proc=app)
    return app, win, login


def nothing_written(s, workdir, what):
    left = sorted(os.listdir(workdir))
    s.check(not left, f"{what}: the working directory should stay empty, holds {left}")


def check_login_screen(s, win, shot):
    geometry = s.window_geometry(win)
    s.check(geometry == (0, 0, 1920, 1080), f"main window should cover the screen, geometry (x, y, w, h) = {geometry}")
    where = f"(screen {shot.label()}.png)"

    for p in [(100, 100), (1800, 1000), (100, 1000), (1700, 100), (960, 300), (960, 800)]:
        s.check(shot.px(*p) == BLACK, f"background at {p} should be black, is {shot.px(*p)} {where}")

    # The grey container's edges pin the page panel at (460, 140) and the container at (350, 323) in it.
    x0, y0, x1, y1 = LOGIN
    mid_x = (x0 + x1) // 2
    edges = {
        (x0 - 1, y0 + 7): BLACK, (x0, y0 + 7): GREY_LOGIN, (x1 - 1, y0 + 7): GREY_LOGIN, (x1, y0 + 7): BLACK,
        (mid_x, y0 - 1): BLACK, (mid_x, y0): GREY_LOGIN, (mid_x, y1 - 1): GREY_LOGIN, (mid_x, y1): BLACK,
        (815, 470): GREY_LOGIN,
    }
    for p, colour in edges.items():
        s.check(shot.px(*p) == colour, f"login container: pixel {p} should be {colour}, is {shot.px(*p)} {where}")

    field = (LOGIN_FIELD[0] + 3, LOGIN_FIELD[1] + 3, LOGIN_FIELD[2] - 3, LOGIN_FIELD[3] - 3)
    area = (field[2] - field[0]) * (field[3] - field[1])
    whites = shot.count(field, exactly((255, 255, 255)))
    s.check(whites > area // 2, f"the ID field should be white, {whites} of {area} pixels are {where}")

    for name, button in (("OK", LOGIN_OK), ("Abbrechen", LOGIN_CANCEL)):
        s.check(button_shown(shot, button), f"button \"{name}\" not drawn at {button} {where}")
        s.check(caption_fits(shot, button), f"the caption \"{name}\" is cut off at the sides of its button {button} {where}")

    # Version and web address: grey 0x5A5A5A text on black, nothing brighter.
    for name, r in (("version label", VERS), ("web address", VERS1)):
        text = shot.count(r, lambda p: p[0] == p[1] == p[2] and 0x30 <= p[0] <= 0x5A)
        too_bright = shot.count(r, lambda p: max(p) > 0x60)
        s.check(text >= 40, f"{name}: no grey text in {r} {where}")
        s.check(too_bright == 0, f"{name}: {too_bright} pixels brighter than its 0x5A5A5A text in {r} {where}")

    quit_pixels = shot.count(QUIT_AREA, is_not_black)
    s.check(quit_pixels == 0, f"the quit area {QUIT_AREA} should show nothing on black, {quit_pixels} pixels are not black {where}")


def quit_from_login(s):
    work = fresh_workdir(s, 1)
    app, win, shot = start_at_login(s, work, "run1-login")
    check_login_screen(s, win, shot)
    s.click(*QUIT_PRESS)
    s.expect_exit(app, 0, 5, "press on the quit area of the login page")
    nothing_written(s, work, "quit area on the login page")


def cancel_from_login(s):
    work = fresh_workdir(s, 2)
    app, _, _ = start_at_login(s, work, "run2-login")
    s.click(*centre(LOGIN_FIELD))
    s.type_text("P07")
    s.click(*centre(LOGIN_CANCEL))
    s.expect_exit(app, 0, 5, "\"Abbrechen\" with an ID typed")
    nothing_written(s, work, "\"Abbrechen\"")


def empty_id_then_quit_during_block(s):
    work = fresh_workdir(s, 3)
    app, main_win, _ = start_at_login(s, work, "run3-login")

    s.click(*centre(LOGIN_OK))
    deadline = time.monotonic() + 10
    others = []
    while time.monotonic() < deadline and not others:
        others = [w for w in s.windows(app) if w != main_win]
        time.sleep(0.1)
    shot = s.shot("run3-empty-id")
    if app.poll() is not None:
        raise Failure(f"\"OK\" with an empty ID ended the program (exit code {app.returncode})")
    if not others:
        raise Failure(f"\"OK\" with an empty ID showed no message window within 10 s (screen {shot.name}.png)")
    s.check(shot.px(LOGIN[0] + 5, LOGIN[1] + 7) == GREY_LOGIN, "the login page should stay behind the message")
    s.check(not button_shown(shot, BUTTON1), "the instructions page must not follow an empty ID")

    s.key("Return")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and len(s.windows(app)) > 1:
        time.sleep(0.1)
    if len(s.windows(app)) != 1:
        raise Failure("the message window did not close on Return")
    time.sleep(0.3)
    if app.poll() is not None:
        raise Failure(f"closing the empty-ID message ended the program (exit code {app.returncode})")
    s.wait_for(lambda sh: sh.px(LOGIN[0] + 5, LOGIN[1] + 7) == GREY_LOGIN, "the login page after the message", 5,
               name="run3-after-message", proc=app)

    # The quit area also works in the middle of a block, and that block writes nothing.
    s.click(*centre(LOGIN_FIELD))
    s.type_text("q")
    s.click(*centre(LOGIN_OK))
    s.wait_for(lambda sh: button_shown(sh, BUTTON1), "the instructions page", 10, name="run3-instructions", proc=app)
    s.click(*centre(BUTTON1))
    s.wait_for(lambda sh: button_shown(sh, BUTTON2), "the task page", 10, name="run3-task", proc=app)
    s.click(*centre(BUTTON2))
    s.wait_for(lambda sh: trial_visible(sh, "dt"), "the first trial", 10, name="run3-trial", proc=app)
    s.click(*QUIT_PRESS)
    s.expect_exit(app, 0, 5, "press on the quit area during a block")
    nothing_written(s, work, "quit area during a block")


def body(s):
    quit_from_login(s)
    cancel_from_login(s)
    empty_id_then_quit_during_block(s)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("quit-area", body, sys.argv[1]))

#!/usr/bin/env python3
"""A whole battery in real time (about 7 minutes): the real program in a private X server,
six blocks answered by mouse presses, then the six results files checked against the
presses and against each task's own rule, every answered trial's screen against its row,
and a few screens checked by their pixels.

usage: battery.py path/to/vantrel
VANTREL_E2E_SEED=n repeats a run's presses; VANTREL_E2E_KEEP=1 keeps the screenshots."""

import csv
import io
import math
import os
import random
import re
import statistics
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    BAR, BUTTON1, BUTTON2, CAPTIONS, CLOCK, EXAMPLE_PANEL, FINAL_LABEL, FINAL_OK, GREY_LOGIN,
    INSTR_BUT, INSTRUCTIONS_TEXT, LIVE_PANEL, LOGIN, LOGIN_FIELD, LOGIN_OK, SCORE, Failure, Shot,
    button_shown, caption_fits, centre, cut_at_sides, exactly, is_blue, is_not_black, is_red, is_white, rect, run,
    side_zones, trial_visible)

SUBID = "e2e-01"
BLOCKS = [("dt", True, 30), ("dt", False, 90), ("fl", True, 30), ("fl", False, 90), ("sm", True, 30),
          ("sm", False, 90)]
TEST_NAME = {"dt": "STROOP", "fl": "FLANKER", "sm": "SIMON"}
TABLE_ROWS = {"dt": 16, "fl": 16, "sm": 8}
HEADER = ("DATE,TEST,SUBID,TRIAL,CONDITION,STIMWORD,STIMWORDCOLOR,LEFTWORD,LEFTWORDCOLOR,RIGHTWORD,"
          "RIGHTWORDCOLOR,RESPONSE,RESP_ACC,RESP_RT,SCORE_AT_TRIAL,FINAL_SCORE,FullyCongruentRTmean,"
          "FullyCongruentScore,FullyIncongruentRTmean,FullyIncongruentScore,"
          "StimCongruentRespIncongruentRTmean,StimCongruentRespIncongruentScore,"
          "StimIncongruentRespCongruentRTmean,StimIncongruentRespCongruentScore,CB")
CONDITIONS = ["FullyCongruent", "FullyIncongruent", "StimCongruentRespIncongruent", "StimIncongruentRespCongruent"]
CONDITION_OF = {(True, True): "FullyCongruent", (False, False): "FullyIncongruent",
                (True, False): "StimCongruentRespIncongruent", (False, True): "StimIncongruentRespCongruent"}
FEEDBACK_MS = 300
GAP = (0.40, 0.70)  # seconds between presses: always longer than the feedback time

R, L = "\u1405", "\u140A"  # arrows pointing right and left
RED_INK, BLUE_INK = (255, 0, 0), (0, 0, 255)
MARK_RIGHT, MARK_WRONG = (0, 255, 0), (255, 0, 0)
EXAMPLE_CROSS, EXAMPLE_CHECK = (255, 0x26, 0), (0, 0xF9, 0)


# ---- each task's rule, from the words of a row alone ----

def colour_word_rule(stim, ink, lw, lc, rw, rc):
    words = {"ROT", "BLAU"}
    if not ({stim, ink, lc, rc} <= words and {lw, rw} == words):
        return None
    if lw == lc and rw == rc:
        options_congruent = True
    elif lw != lc and rw != rc:
        options_congruent = False
    else:
        return None
    correct = "R1" if lw == ink else "R2"
    return CONDITION_OF[(stim == ink, options_congruent)], correct


def flanker_rule(stim, ink, lw, lc, rw, rc):
    congruent, incongruent = {R * 5, L * 5}, {R * 2 + L + R * 2, L * 2 + R + L * 2}
    if {ink, lc, rc} != {"BLAU"} or stim not in congruent | incongruent:
        return None
    if {lw, rw} == congruent:
        options_congruent = True
    elif {lw, rw} == incongruent:
        options_congruent = False
    else:
        return None
    correct = "R1" if lw[2] == stim[0] else "R2"
    return CONDITION_OF[(stim in congruent, options_congruent)], correct


def simon_rule(stim, side, lw, lc, rw, rc):
    if stim not in (L, R) or side not in ("LINKS", "RECHTS") or {lw, rw} != {"LINKS", "RECHTS"} \
            or {lc, rc} != {"WHITE"}:
        return None
    direction = "LINKS" if stim == L else "RECHTS"
    correct = "R1" if lw == direction else "R2"
    return CONDITION_OF[(direction == side, lw == "LINKS")], correct


RULE = {"dt": colour_word_rule, "fl": flanker_rule, "sm": simon_rule}


# ---- screen helpers ----

def bar_fraction(shot):
    y = (BAR[1] + BAR[3]) // 2
    xs = range(BAR[0] + 1, BAR[2] - 2)
    return sum(1 for x in xs if shot.px(x, y)[2] > shot.px(x, y)[0] + 60) / len(xs)


def ink_counts(shot, r):
    return (shot.count(r, exactly(RED_INK), step=2), shot.count(r, exactly(BLUE_INK), step=2),
            shot.count(r, is_white, step=2))


def centroid_offset(shot, r):
    """Horizontal centre of mass of the white pixels minus the centre of their bounding box."""
    xs = [x for y in range(r[1], r[3]) for x in range(r[0], r[2]) if is_white(shot.px(x, y))]
    if not xs:
        return None
    return statistics.fmean(xs) - (min(xs) + max(xs)) / 2


def expect_ink(s, shot, r, ink, what):
    red, blue, _ = ink_counts(shot, r)
    want, other = (red, blue) if ink == "ROT" else (blue, red)
    s.check(want > 50 and other == 0,
            f"{what}: expected {ink} ink only, saw {red} red and {blue} blue pixels ({shot.label()}.png)")


def check_instructions(s, shot, task, block):
    where = f"({shot.label()}.png)"
    s.check(shot.count(INSTRUCTIONS_TEXT, is_white, step=2) > 200, f"block {block}: no white instruction text {where}")
    for i, r in enumerate(CAPTIONS):
        s.check(shot.count(r, is_white) > 10, f"block {block}: caption {i} of the worked example is missing {where}")
    ex = EXAMPLE_PANEL
    s.check(shot.count(ex.marks[0], exactly(EXAMPLE_CROSS)) >= 15,
            f"block {block}: the worked example's cross 0xFF2600 over the left option is missing {where}")
    s.check(shot.count(ex.marks[1], exactly(EXAMPLE_CHECK)) >= 15,
            f"block {block}: the worked example's check 0x00F900 over the right option is missing {where}")
    if task == "dt":
        expect_ink(s, shot, ex.stim, "BLAU", f"block {block}: worked example's upper word")
        expect_ink(s, shot, ex.options[0], "BLAU", f"block {block}: worked example's left option")
        expect_ink(s, shot, ex.options[1], "ROT", f"block {block}: worked example's right option")
    elif task == "fl":
        for r, what in ((ex.stim, "upper string"), (ex.options[0], "left option"), (ex.options[1], "right option")):
            expect_ink(s, shot, r, "BLAU", f"block {block}: worked example's {what}")
    else:
        left_zone, _ = side_zones(ex.stim)
        # Below the caption that overlaps the stimulus label's top.
        rest = (left_zone[2], CAPTIONS[0][3] + 1, ex.stim[2], ex.stim[3])
        s.check(shot.count(left_zone, is_white) > 50 and shot.count(rest, is_white) == 0,
                f"block {block}: the worked example's arrow should stand at the left end of its label only {where}")
        off = centroid_offset(shot, left_zone)
        s.check(off is not None and off > 0, f"block {block}: the worked example's arrow should point left {where}")
        for i in (0, 1):
            red, blue, white = ink_counts(shot, ex.options[i])
            s.check(white > 50 and red == blue == 0, f"block {block}: worked example option {i} should be white {where}")
    s.check(caption_fits(shot, BUTTON1), f"block {block}: the caption of the continue button is cut off {where}")
    if block % 2 == 1:  # both blocks of a task show the same example
        labels = [(f"caption {i}", r) for i, r in enumerate(CAPTIONS)]
        labels += [("left option", ex.options[0]), ("right option", ex.options[1])]
        if task != "sm":  # the Simon arrow stands at an end by design
            labels.append(("upper item", ex.stim))
        for what, r in labels:
            s.check(not cut_at_sides(shot, r), f"block {block}: the worked example's {what} is cut off at the sides of "
                                               f"its label {r} {where}")


def check_first_trial(s, shot, task, row, block):
    """The first trial on screen against row 1 of the block's file."""
    stim, ink, lw, lc, rw, rc = row[5:11]
    p = LIVE_PANEL
    if task == "dt":
        expect_ink(s, shot, p.stim, ink, f"block {block}, trial 1: upper word ({stim} in {ink})")
        expect_ink(s, shot, p.options[0], lc, f"block {block}, trial 1: left option ({lw} in {lc})")
        expect_ink(s, shot, p.options[1], rc, f"block {block}, trial 1: right option ({rw} in {rc})")
    elif task == "fl":
        for r, what in ((p.stim, "upper string"), (p.options[0], "left option"), (p.options[1], "right option")):
            expect_ink(s, shot, r, "BLAU", f"block {block}, trial 1: {what}")
    else:
        zones = side_zones(p.stim)
        shown, empty = (zones[0], zones[1]) if ink == "LINKS" else (zones[1], zones[0])
        s.check(shot.count(shown, is_white) > 50 and shot.count(empty, is_white) == 0,
                f"block {block}, trial 1: the arrow should stand at the {ink} end only ({shot.label()}.png)")
        off = centroid_offset(shot, shown)
        points_right = off is not None and off < 0
        s.check(points_right == (stim == R), f"block {block}, trial 1: the arrow on screen does not point like "
                                             f"the logged {stim!r} ({shot.label()}.png)")
    labels = [("left option " + lw, p.options[0]), ("right option " + rw, p.options[1])]
    if task != "sm":
        labels.append(("upper item " + stim, p.stim))
    for what, r in labels:
        s.check(not cut_at_sides(shot, r),
                f"block {block}, trial 1: the {what} is cut off at the sides of its label {r} ({shot.label()}.png)")
    for i in (0, 1):
        red, _, _ = ink_counts(shot, p.marks[i])
        green = shot.count(p.marks[i], exactly(MARK_RIGHT))
        s.check(red == green == 0, f"block {block}, trial 1: a feedback mark shows before any press ({shot.label()}.png)")


# ---- what every answered trial showed ----

def rows_of_shot(shot, r):
    """The screenshot's rows that hold the rectangle r: enough to read r, a fraction of the memory."""
    part = Shot.__new__(Shot)
    part.width, part.height, part.bpl, part.lsb, part.name = shot.width, shot.height, shot.bpl, shot.lsb, shot.name
    start = shot.offset + r[1] * shot.bpl
    part.data = shot.data[start:start + (r[3] - r[1]) * shot.bpl]
    part.offset = -r[1] * shot.bpl
    return part


LOOK_PARTS = ("upper item", "left option", "right option")


def panel_regions():
    p = LIVE_PANEL
    return (p.stim, p.options[0], p.options[1])


def note_trial_look(b, shot):
    """Just before a press: digests of the trial on screen; the first screen of each new look is kept."""
    digests = tuple(shot.digest(r) for r in panel_regions())
    marks = tuple(shot.digest(m) for m in LIVE_PANEL.marks)
    b.trial_looks.append((digests, marks))
    # The same look in either option has the same digest: kept by part.
    for part, (r, d) in enumerate(zip(panel_regions(), digests)):
        if (part, d) not in b.look_shots and len(b.look_shots) < 60:
            b.look_shots[part, d] = rows_of_shot(shot, r)


def arrows_shown(shot, r, pred):
    """The arrows drawn in r, left to right, as the characters R and L: each run of inked columns is one arrow, and an
    arrow's ink lies towards its broad end, away from its point."""
    x0, y0, x1, y1 = r
    columns = [[y for y in range(y0, y1) if pred(shot.px(x, y))] for x in range(x0, x1)]
    runs, current = [], []
    for x, col in zip(range(x0, x1), columns):
        if col:
            current.append((x, len(col)))
        elif current:
            runs.append(current)
            current = []
    if current:
        runs.append(current)
    out = ""
    for run in runs:
        mass = sum(n for _, n in run)
        mean = sum(x * n for x, n in run) / mass
        out += R if mean < (run[0][0] + run[-1][0]) / 2 else L
    return out


def check_look(s, shot, part, r, row, task, what):
    """One look against the words of a row that showed it."""
    stim, ink, lw, lc, rw, rc = row[5:11]
    word, colour = {0: (stim, ink), 1: (lw, lc), 2: (rw, rc)}[part]
    if task == "dt":
        expect_ink(s, shot, r, colour, f"{what} ({word} in {colour})")
    elif task == "fl":
        expect_ink(s, shot, r, "BLAU", f"{what} ({word})")
        seen = arrows_shown(shot, r, is_blue)
        s.check(seen == word, f"{what}: shows the arrows {seen!r}, the row has {word!r}")
    elif part == 0:
        zones = side_zones(r)
        shown, empty = (zones[0], zones[1]) if ink == "LINKS" else (zones[1], zones[0])
        s.check(shot.count(shown, is_white) > 50 and shot.count(empty, is_white) == 0,
                f"{what}: the arrow should stand at the {ink} end only")
        seen = arrows_shown(shot, shown, is_white)
        s.check(seen == stim, f"{what}: shows the arrows {seen!r}, the row has {stim!r}")
    else:
        red, blue, white = ink_counts(shot, r)
        s.check(white > 50 and red == blue == 0, f"{what} ({word}) should be white")


def check_trial_looks(s, b, rows, what):
    """Every answered trial against its row: each look a row's words call for shows the same pixels
    every time, different words never share a look, and one showing of each look has the row's inks,
    arrows and the Simon arrow's side."""
    if len(rows) != len(b.trial_looks):
        print(f"note: {what}: {len(rows)} rows for {len(b.trial_looks)} presses: the trials on screen are not checked")
        return
    blank = b.trial_looks[0][1]  # no mark before the first press (check_first_trial)
    shown = [(looks, row) for (looks, marks), row in zip(b.trial_looks, rows) if marks == blank]
    late = len(rows) - len(shown)
    s.check(late <= 0.1 * len(rows), f"{what}: {late} of {len(rows)} trials still showed the last press's mark "
                                     f"just before their own press")
    print(f"{what}: the screens of {len(shown)} of {len(rows)} answered trials checked against their rows", flush=True)
    regions = panel_regions()
    for part, name in enumerate(LOOK_PARTS):
        words = (lambda row: tuple(row[5:7])) if part == 0 else (lambda row: tuple(row[5 + 2 * part:7 + 2 * part]))
        looks_of = {}
        for i, (looks, row) in enumerate(shown):
            looks_of.setdefault(words(row), {}).setdefault(looks[part], []).append(i)
        for key, looks in looks_of.items():
            s.check(len(looks) == 1, f"{what}: the {name} for {key} looked {len(looks)} different ways "
                                     f"(trials {[v[0] + 1 for v in looks.values()][:6]})")
        owners = {}
        for key, looks in looks_of.items():
            for d in looks:
                owners.setdefault(d, set()).add(key)
        for d, keys in owners.items():
            s.check(len(keys) == 1, f"{what}: the {name} looked the same for {sorted(keys)}")
        for key, looks in looks_of.items():
            d, trials = next(iter(looks.items()))
            shot = b.look_shots.get((part, d))
            if s.check(shot is not None, f"{what}: the {name} for {key} was not kept to check"):
                check_look(s, shot, part, regions[part], shown[trials[0]][1], b.task,
                           f"{what}, trial {trials[0] + 1}: {name}")


# ---- one block ----

def results_files(work):
    found = set()
    for d in os.listdir(work):
        if os.path.isdir(os.path.join(work, d)):
            found |= {os.path.join(d, f) for f in os.listdir(os.path.join(work, d)) if f.endswith(".csv")}
    return found


class Block:
    pass


def run_block(s, app, work, rng, n, task, practice, length):
    b = Block()
    b.n, b.task, b.practice, b.length = n, task, practice, length
    tag = f"b{n}-{task}-{'practice' if practice else 'scored'}"
    b.tag = tag

    s.park_pointer()
    shot = s.wait_for(lambda sh: button_shown(sh, BUTTON1) and sh.count(INSTRUCTIONS_TEXT, is_white, step=4) > 50,
                      f"the instructions page of block {n}", 15, name=f"{tag}-instructions", proc=app)
    extra = len(s.windows(app)) - 1
    s.check(extra == 0, f"block {n}: {extra} window(s) besides the main window are open, e.g. a message")
    check_instructions(s, shot, task, n)
    b.text_digest = shot.digest(INSTRUCTIONS_TEXT)
    b.button1_digest = shot.digest(BUTTON1)

    s.click(*centre(BUTTON1))
    s.park_pointer()
    shot = s.wait_for(lambda sh: button_shown(sh, BUTTON2) and button_shown(sh, INSTR_BUT),
                      f"the task page of block {n}", 10, name=f"{tag}-ready", proc=app)
    hidden = rect(LIVE_PANEL.area[0], LIVE_PANEL.area[1], 900, BUTTON2[1] - 3 - LIVE_PANEL.area[1])
    shown = shot.count(hidden, is_not_black, step=2)
    s.check(shown == 0, f"block {n}: the live panel or the countdown shows before the start button is pressed ({tag}-ready.png)")
    s.check(bar_fraction(shot) > 0.98, f"block {n}: the time-left bar should be full, is {bar_fraction(shot):.2f}")
    s.check(caption_fits(shot, BUTTON2), f"block {n}: the start button's caption is cut off ({tag}-ready.png)")
    if n == 1:
        s.check(caption_fits(shot, INSTR_BUT),
                f"the caption \"Instruktionen nochmal anzeigen\" is cut off at the sides of its button ({tag}-ready.png)")
    b.button2_digest = shot.digest(BUTTON2)
    b.score_digest = shot.digest(SCORE)

    before = results_files(work)
    t_press = time.monotonic()  # before the press: the program cannot have seen it earlier
    s.click(*centre(BUTTON2))
    shot = s.wait_for(lambda sh: sh.count(CLOCK, is_white, step=2) > 100 and not button_shown(sh, BUTTON2),
                      f"the countdown of block {n}", 2.5, name=f"{tag}-countdown", proc=app)
    s.check(not button_shown(shot, INSTR_BUT), f"block {n}: the back button stays during the countdown")

    shot = s.wait_for(lambda sh: trial_visible(sh, task), f"the first trial of block {n}", 10,
                      name=f"{tag}-trial1", proc=app)
    t_seen = time.monotonic()
    s.check(t_seen - t_press >= 2.9, f"block {n}: the first trial showed {t_seen - t_press:.2f} s after the start "
                                     f"button, before the 3-second countdown was over")
    s.check(bar_fraction(shot) > 0.97, f"block {n}: the time-left bar should be full at the first trial, "
                                       f"is {bar_fraction(shot):.2f}")
    s.check(shot.digest(SCORE) == b.score_digest, f"block {n}: the score should read 0 at the first trial")
    b.first_shot = shot

    start = t_press + 3.0
    stop = start + length - 0.8  # no press may meet the block's end
    b.start, b.clicks, b.mark_probe = start, [], None
    b.trial_looks, b.look_shots = [], {}
    next_t = t_seen + rng.uniform(0.15, 0.3)
    mid_checked = False
    while next_t < stop:
        time.sleep(max(0.0, next_t - time.monotonic()))
        side = rng.randrange(2)
        note_trial_look(b, s.shot())
        s.click(*centre(LIVE_PANEL.options[side]))
        t = time.monotonic()
        b.clicks.append((t, side))
        if len(b.clicks) == 2:
            # The mark lasts 300 ms; the screenshot usually lands inside it.
            shot = s.shot(f"{tag}-feedback")
            b.mark_probe = (1, side, [(shot.count(m, exactly(MARK_RIGHT)), shot.count(m, exactly(MARK_WRONG)))
                                      for m in LIVE_PANEL.marks], shot.name)
        elif not mid_checked and t - start >= length / 2:
            mid_checked = True
            shot = s.shot(f"{tag}-middle")
            elapsed = time.monotonic() - start
            want = (length - math.floor(elapsed)) / length
            got = bar_fraction(shot)
            s.check(abs(got - want) <= 1.5 / length + 0.02,
                    f"block {n}: {elapsed:.1f} s into the block the time-left bar shows {got:.2f} of its length, "
                    f"expected about {want:.2f} ({shot.name}.png)")
        next_t = t + rng.uniform(*GAP)
        if app.poll() is not None:
            raise Failure(f"the program ended (exit code {app.returncode}) during block {n}")

    deadline = start + length + 10
    while True:
        new = results_files(work) - before
        if new:
            break
        if app.poll() is not None:
            raise Failure(f"the program ended (exit code {app.returncode}) before block {n} wrote its file")
        if time.monotonic() > deadline:
            s.shot(f"{tag}-no-file")
            raise Failure(f"block {n} wrote no results file within {length + 10} s of its start")
        time.sleep(0.05)
    t_file = time.monotonic()
    b.wall = time.time()
    s.check(len(new) == 1, f"block {n}: expected one new results file, found {sorted(new)}")
    b.file = sorted(new)[0]
    b.measured = t_file - start
    s.check(-0.5 <= b.measured - length <= 3.0,
            f"block {n}: the block lasted about {b.measured:.1f} s from its start, expected {length} s")
    print(f"block {n} ({tag}): {len(b.clicks)} presses, file after {b.measured:.2f} s: {b.file}", flush=True)
    return b


# ---- the results files ----

def hms_candidates(wall, back):
    out = set()
    for d in range(0, back + 1):
        t = time.localtime(wall - d)
        out.add(f"{t.tm_hour}{t.tm_min}{t.tm_sec}")
    return out


def check_file(s, work, b):
    test = TEST_NAME[b.task]
    what = f"block {b.n} file {b.file}"
    folder, name = os.path.split(b.file)
    s.check(folder == f"data-{test}", f"{what}: should be in the folder data-{test}")
    m = re.fullmatch(r"(PRACTICE-)?([A-Z]+)-(.+)-(\d+)\.csv", name)
    if not s.check(m is not None, f"{what}: name does not read [PRACTICE-]TEST-ID-time.csv"):
        return
    s.check(bool(m.group(1)) == b.practice and m.group(2) == test and m.group(3) == SUBID,
            f"{what}: expected the name {'PRACTICE-' if b.practice else ''}{test}-{SUBID}-<time>.csv")
    s.check(m.group(4) in hms_candidates(b.wall, 3),
            f"{what}: time part {m.group(4)} is not the hour, minute and second (no leading zeros) of the block's end")

    raw = open(os.path.join(work, b.file), "rb").read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        s.check(False, f"{what}: not UTF-8 ({e})")
        return
    lines = raw.split(b"\r\n")
    s.check(lines[-1] == b"" and all(b"\n" not in ln and b"\r" not in ln for ln in lines),
            f"{what}: every line must end with CR LF, and only there")
    s.check(lines[0].decode("utf-8") == HEADER, f"{what}: header line differs: {lines[0][:120]!r}...")
    rows = list(csv.reader(io.StringIO(text, newline="")))[1:]
    if not s.check(len(rows) > 0, f"{what}: no rows, although {len(b.clicks)} presses were made"):
        return
    bad = [i + 1 for i, r in enumerate(rows) if len(r) != 25]
    if not s.check(not bad, f"{what}: rows {bad[:5]} do not have 25 fields"):
        return

    rule = RULE[b.task]
    score, rts, summary = 0, [], {c: [0.0, 0, 0] for c in CONDITIONS}
    problems = []
    for i, r in enumerate(rows):
        at = f"row {i + 1}"
        if r[0] != rows[0][0] or not r[0]:
            problems.append(f"{at}: DATE {r[0]!r} differs from row 1's {rows[0][0]!r}")
        if (r[1], r[2], r[3]) != (test, SUBID, str(i + 1)):
            problems.append(f"{at}: TEST, SUBID, TRIAL are {r[1:4]}, expected {[test, SUBID, str(i + 1)]}")
        judged = rule(*r[5:11])
        if judged is None:
            problems.append(f"{at}: the words {r[5:11]} are no trial of the {test} task")
            continue
        condition, correct = judged
        if r[4] != condition:
            problems.append(f"{at}: CONDITION {r[4]} but the words make it {condition}")
        if r[11] not in ("R1", "R2"):
            problems.append(f"{at}: RESPONSE {r[11]!r}")
        acc = "1" if r[11] == correct else "0"
        if r[12] != acc:
            problems.append(f"{at}: RESP_ACC {r[12]} but {r[11]} is {'right' if acc == '1' else 'wrong'} for {r[5:11]}")
        score += 1 if acc == "1" else -1
        if r[14] != str(score):
            problems.append(f"{at}: SCORE_AT_TRIAL {r[14]}, expected {score}")
        try:
            rt = float(r[13])
        except ValueError:
            problems.append(f"{at}: RESP_RT {r[13]!r} is not a number")
            rt = float("nan")
        rts.append(rt)
        acc_sum = summary[condition]
        acc_sum[0] += rt
        acc_sum[1] += 1
        acc_sum[2] += 1 if acc == "1" else -1
    if problems:
        s.check(False, f"{what}: {len(problems)} row problem(s): " + "; ".join(problems[:6]))
        return

    block_cols = {tuple(r[15:25]) for r in rows}
    s.check(len(block_cols) == 1, f"{what}: FINAL_SCORE, the condition summaries and CB differ between rows")
    cols = rows[0][15:25]
    s.check(cols[0] == str(score), f"{what}: FINAL_SCORE {cols[0]}, the last SCORE_AT_TRIAL is {score}")
    s.check(cols[9] == "0", f"{what}: CB {cols[9]}, expected 0")
    for k, c in enumerate(CONDITIONS):
        total, count, cscore = summary[c]
        mean_text, score_text = cols[1 + 2 * k], cols[2 + 2 * k]
        if count == 0:
            s.check(mean_text == "NaN" and score_text == "0", f"{what}: {c} has no trials: expected NaN and 0")
            continue
        try:
            mean_ok = math.isclose(float(mean_text), total / count, rel_tol=1e-9, abs_tol=1e-6)
        except ValueError:
            mean_ok = False
        s.check(mean_ok and score_text == str(cscore),
                f"{what}: {c} summary {mean_text}, {score_text}; from the rows {total / count}, {cscore}")

    # Each pass over the table shows every row once; after the last row the order is drawn anew.
    size = TABLE_ROWS[b.task]
    passes = [tuple(tuple(r[5:11]) for r in rows[k:k + size]) for k in range(0, len(rows), size)]
    for k, p in enumerate(passes):
        s.check(len(set(p)) == len(p), f"{what}: pass {k + 1} over the table repeats a trial")
    complete = [p for p in passes if len(p) == size]
    if len(complete) >= 2:
        s.check(len(set(complete)) > 1, f"{what}: all {len(complete)} passes show the table in the same order: never reshuffled")

    check_presses(s, b, rows, rts, what)
    check_first_trial(s, b.first_shot, b.task, rows[0], b.n)
    check_trial_looks(s, b, rows, what)


def is_subsequence(short, long):
    it = iter(long)
    return all(any(x == y for y in it) for x in short)


def check_presses(s, b, rows, rts, what):
    pressed = ["R1" if side == 0 else "R2" for _, side in b.clicks]
    responses = [r[11] for r in rows]
    s.check(all(rt > 0 for rt in rts), f"{what}: a RESP_RT is not positive")
    if len(responses) > len(pressed):
        s.check(False, f"{what}: {len(responses)} responses from {len(pressed)} presses")
        return
    if len(responses) < len(pressed):
        # A press can miss when the program lags past the gap; the rest must still match.
        print(f"note: {what}: {len(pressed) - len(responses)} of {len(pressed)} presses were not taken")
        s.check(len(responses) >= 0.8 * len(pressed), f"{what}: only {len(responses)} of {len(pressed)} presses were taken")
        s.check(is_subsequence(responses, pressed), f"{what}: RESPONSE does not follow the pressed sides")
        longest = 2 * GAP[1] * 1000 + 1000
        s.check(all(rt < longest for rt in rts), f"{what}: a RESP_RT of {max(rts):.0f} ms is longer than possible")
        return
    first_bad = next((i for i, (x, y) in enumerate(zip(responses, pressed)) if x != y), None)
    s.check(first_bad is None, f"{what}: row {first_bad if first_bad is None else first_bad + 1} "
                               f"RESPONSE differs from the pressed side")
    # Reaction time: from the trial's onset, 300 ms after the previous press, to this press.
    times = [t for t, _ in b.clicks]
    s.check(rts[0] < (times[0] - b.start) * 1000 + 1000,
            f"{what}: row 1 RESP_RT {rts[0]:.0f} ms, but the press came {(times[0] - b.start) * 1000:.0f} ms after the block's start")
    gaps = [(times[i] - times[i - 1]) * 1000 for i in range(1, len(times))]
    too_long = [i + 2 for i, g in enumerate(gaps) if not rts[i + 1] < g + 1000]
    s.check(not too_long, f"{what}: rows {too_long[:5]} have a RESP_RT longer than the gap to the previous press + 1 s")
    if gaps:
        deviation = statistics.median(rts[i + 1] - (g - FEEDBACK_MS) for i, g in enumerate(gaps))
        print(f"{what}: RESP_RT minus (press gap - 300 ms), median {deviation:+.1f} ms", flush=True)
        s.check(abs(deviation) <= 100,
                f"{what}: RESP_RT runs {deviation:+.0f} ms (median) from the time between trial onset and press")
    if b.mark_probe is not None:
        index, side, seen, shot_name = b.mark_probe
        right = rows[index][12] == "1"
        want, other_side = (0 if right else 1), 1 - side
        if any(g or r for g, r in seen):
            s.check(seen[side][want] >= 15 and seen[side][1 - want] == 0 and seen[other_side] == (0, 0),
                    f"{what}: after press {index + 1} ({'right' if right else 'wrong'}, "
                    f"{'left' if side == 0 else 'right'} option) the marks show (green, red) pixels {seen} ({shot_name}.png)")
        else:
            print(f"note: {what}: the feedback screenshot came after the mark had gone")


# ---- the run ----

def body(s):
    seed = int(os.environ.get("VANTREL_E2E_SEED", time.time_ns() % 1_000_000))
    print(f"seed {seed} (set VANTREL_E2E_SEED to repeat)", flush=True)
    rng = random.Random(seed)
    t0 = time.monotonic()
    work = os.path.join(s.dir, "work")
    os.makedirs(work)
    app = s.start_app(work)
    s.wait_main_window(app)
    s.wait_for(lambda sh: sh.px(LOGIN[0] + 5, LOGIN[1] + 7) == GREY_LOGIN, "the login page", 20, name="login", proc=app)
    s.click(*centre(LOGIN_FIELD))
    s.type_text(SUBID)
    s.click(*centre(LOGIN_OK))

    blocks = [run_block(s, app, work, rng, n, task, practice, length)
              for n, (task, practice, length) in enumerate(BLOCKS, 1)]

    shot = s.wait_for(lambda sh: button_shown(sh, FINAL_OK), "the final page", 15, name="final", proc=app)
    s.check(shot.count(FINAL_LABEL, is_white, step=2) > 200, "the final page shows no white text")
    x0, y0, x1, y1 = FINAL_LABEL
    cut = shot.count((x0, y0, x0 + 3, y1), is_white) + shot.count((x1 - 3, y0, x1, y1), is_white)
    s.check(cut == 0, f"the final page's text \"Fertig! Klicken Sie ok\" is cut off at the sides of its label (final.png)")
    s.click(*centre(FINAL_OK))
    s.expect_exit(app, 0, 10, "\"OK\" on the final page")
    print(f"battery finished after {time.monotonic() - t0:.0f} s", flush=True)
    s.check("unhandled failure" not in s.stderr_text(1), "the program reported an unhandled failure on standard error")

    # Screens that must change with the block, and those that must not.
    texts = [b.text_digest for b in blocks]
    s.check(len(set(texts)) == 6, "the instruction text should differ in each of the six blocks")
    s.check(len({b.score_digest for b in blocks}) == 1, "the score label should read the same \"0\" before every block")
    b1 = [b.button1_digest for b in blocks]
    s.check(b1[0] == b1[2] == b1[4] != b1[1] and b1[1] == b1[3] == b1[5],
            "the continue button should read one caption before practice blocks and another before scored blocks")
    b2 = [b.button2_digest for b in blocks]
    s.check(b2[0] == b2[2] and b2[1] == b2[3] == b2[5] and len({b2[0], b2[1], b2[4]}) == 3,
            "the start button's captions should be: practice (colour-word, flanker), Simon practice, scored")

    entries = sorted(os.listdir(work))
    s.check(entries == ["data-FLANKER", "data-SIMON", "data-STROOP"],
            f"the working directory should hold the three results folders only, holds {entries}")
    for d in entries:
        if os.path.isdir(os.path.join(work, d)):
            names = sorted(os.listdir(os.path.join(work, d)))
            s.check(len(names) == 2 and all(n.endswith(".csv") for n in names),
                    f"{d} should hold a practice and a scored file only, holds {names}")
    for b in blocks:
        check_file(s, work, b)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run("battery", body, sys.argv[1]))

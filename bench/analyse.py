#!/usr/bin/env python3
"""Pairs what vantrel_probe saw and did with the results files the program and the reference
wrote, marks the runs in which the machine was disturbed, prints the timing table (median over
the undisturbed runs, with the range) with the program minus the reference and a verdict, writes
summary.json beside the raw data (its path is the last line printed) and, when asked, the tables
as Markdown."""

import argparse
import csv
import datetime
import glob
import json
import math
import os
import platform
import re
import statistics
import subprocess
import sys

NS_PER_MS = 1e6
CONDITIONS = ("idle", "loaded")
# The battery's tasks, each a practice and a scored block, in the order the program plays them;
# the reference shows each task's kind of trial in the same order. A block record without a task
# (older run sets) is a colour-word block.
TASKS = ("STROOP", "FLANKER", "SIMON")
BATTERY = [(task, kind) for task in TASKS for kind in ("practice", "scored")]
# The headline is the runs at this scaling, over every task; by_task splits those runs by task,
# by_scale gives the runs at each other scaling over every task.
HEADLINE_SCALE = "1"

# What is played: the name of its run directories (<load>-<name>-<n>), its label in the tables and
# in summary.json, and what it is: a program has blocks, a start-up and a memory target; a
# reference is the floor a program is held against. A system played another way is one more row
# here and in bench/run, and one more pair below.
SYSTEMS = [
    {"name": "program", "label": "program", "kind": "program"},
    {"name": "reference", "label": "reference", "kind": "reference"},
    # The Windows build and the reference built for Windows, played under Wine (BENCH_WINE=1
    # bench/run, idle only): held against each other as the native pair is, reported without
    # targets, and left out where not played.
    {"name": "program_wine", "label": "program_wine", "kind": "program", "wine": True},
    {"name": "reference_wine", "label": "reference_wine", "kind": "reference", "wine": True},
]
# Each program is judged against the reference played the same way, in the same run set.
ALL_PAIRS = [("program", "reference"), ("program_wine", "reference_wine")]
PAIRS = list(ALL_PAIRS)
REFERENCE_OF = dict(ALL_PAIRS)
UNDER_WINE = {s["name"] for s in SYSTEMS if s.get("wine")}
# Under Wine the reference's clock is QueryPerformanceCounter, which need not share the probe's
# origin (it ran 269 ms behind in one run); its raw readings split the RT error only when they line
# up with the probe's: no press seen by the reference before the probe made it, and a median
# hand-over far below any offset seen.
HANDOVER_LIMIT_MS = 100.0
SYSTEM_NAMES = [s["name"] for s in SYSTEMS]
SYSTEM_LABEL = {s["name"]: s["label"] for s in SYSTEMS}
SYSTEM_KIND = {s["name"]: s["kind"] for s in SYSTEMS}


def percentile(values, p):
    """Nearest rank: the smallest value with at least p % of the values at or below it."""
    s = sorted(values)
    if not s:
        return math.nan
    k = max(1, math.ceil(p / 100.0 * len(s)))
    return s[k - 1]


def stats(values):
    """n, median, p95, max, min and the sample SD; None where there is nothing to say."""
    if not values:
        return {"n": 0, "median": None, "p95": None, "max": None, "min": None, "sd": None}
    return {"n": len(values), "median": statistics.median(values), "p95": percentile(values, 95),
            "max": max(values), "min": min(values), "sd": statistics.stdev(values) if len(values) > 1 else None}


def parse_probe(path):
    run = {"meta": {}, "trials": [], "blocks": [], "startup": None, "memory": None, "cut_short": 0}
    with open(path, encoding="utf-8") as f:
        for line in f:
            try:
                p = line.rstrip("\n").split("\t")
                kind = p[0]
                if kind == "meta":
                    run["meta"][p[1]] = p[2]
                elif kind == "startup":
                    run["startup"] = (int(p[1]), int(p[2]))
                elif kind == "trial":
                    run["trials"].append({
                        "block": int(p[1]), "index": int(p[2]), "onset": int(p[3]), "server_ms": int(p[4]),
                        "press": int(p[5]), "side": int(p[6]), "delay_ms": float(p[7]), "feedback": int(p[8]),
                        "next": int(p[9]), "readback": int(p[10]),
                        "prog_majflt": int(p[11]), "prog_wait": int(p[12]),
                        "server_majflt": int(p[13]), "server_wait": int(p[14]),
                        "canary": int(p[15]) if len(p) > 15 else 0,
                        "server_reply": int(p[16]) if len(p) > 16 else 0,
                        "server_held": int(p[17]) if len(p) > 17 else 0,
                    })
                elif kind == "block":
                    run["blocks"].append({"index": int(p[1]), "kind": p[2], "start_click": int(p[3]),
                                          "first_onset": int(p[4]), "end": int(p[5]),
                                          "task": p[6] if len(p) > 6 and p[6] else "STROOP"})
                elif kind == "memory":
                    run["memory"] = {"vmhwm_kb": int(p[1]), "maxrss_kb": int(p[2]), "exit": int(p[3]),
                                     "majflt": int(p[4])}
            except (IndexError, ValueError):
                run["cut_short"] += 1  # a record cut short when the probe was stopped
    return run


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def results_rows(workdir, kind, task, subid):
    """The program's results file of one block: data-<TASK>/PRACTICE-<TASK>-<id>-<hms>.csv or
    data-<TASK>/<TASK>-<id>-<hms>.csv."""
    prefix = f"PRACTICE-{task}-" if kind == "practice" else f"{task}-"
    pattern = os.path.join(workdir, f"data-{task}", glob.escape(prefix + subid + "-") + "*.csv")
    files = sorted(glob.glob(pattern))
    if len(files) != 1:
        raise ValueError(f"expected one results file {os.path.relpath(pattern, workdir)}, found {len(files)}")
    return read_rows(files[0])


def parse_clocktrace(path):
    """The block clock's runs from the program's clock trace (clocktrace.c): for each arming of the
    first timer the program creates (the block clock), when it was armed, its period and its ticks
    (time handled, expirations), and every fsync with its time."""
    created = {}   # fd -> order of creation, for the latest timer on that fd
    clocks, fsyncs, current = [], [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) < 3:
                continue  # a line cut short when the program was killed
            kind, t = p[0], int(p[1])
            if kind == "create":
                created[int(p[2])] = int(p[3])
            elif kind == "arm" and created.get(int(p[2])) == 0:
                current = None
                if int(p[4]) > 0:  # repeating: a block begins
                    current = {"armed": t, "first_ns": int(p[3]), "period_ns": int(p[4]), "ticks": []}
                    clocks.append(current)
            elif kind == "tick" and created.get(int(p[2])) == 0 and current is not None:
                current["ticks"].append((t, int(p[3])))
            elif kind == "fsync":
                fsyncs.append(t)
    return clocks, fsyncs


# A trial or a run is disturbed when the machine, not what was played, held things up. Each signal
# is one that the played program cannot move, and each threshold lies well above what quiet runs
# show (bench/README.md, "A disturbed machine"). Loaded runs are meant to share the CPUs with the
# busy loops, so others' CPU use counts only idle, and the X server's replies get more room there.
THRESHOLDS = {
    "probe_late_ms": 2.0,     # the probe's real-time timer woke this late for a press
    "canary_ms": 15.0,        # the probe's 1 ms canary woke this late at worst during the trial
    "onset_lag_ms": 3.0,      # the trial's damage event reached the probe this long after the server stamped it
    "server_reply_ms": 20.0,  # idle: the X server's slowest reply to the probe's pinger during the trial
    "server_reply_loaded_ms": 150.0,  # the same, loaded: the server shares its CPU with a busy loop
    "server_held_ms": 20.0,   # within one reply, the X server neither ran nor waited for a CPU this long
    "stolen_pct": 1.0,        # the host ran something else on our virtual CPUs (% of the run)
    "others_pct": 12.5,       # idle: CPU used by processes other than ours (% of all cores; one core's worth on eight)
    "disturbed_trials_pct": 5.0,  # a run with more disturbed trials than this is disturbed
}


# What a working program cannot show whatever the machine does (Run._check_possible).
FEEDBACK_FLOOR_MS = 299.0
RT_ERROR_FLOOR_MS = -1.0


class Run:
    """What one run of one system under one load and scaling measured, what went wrong in it, and
    how disturbed the machine looked from the probe while it ran."""

    def __init__(self, run_dir, condition, system, scale=HEADLINE_SCALE, n=0, blocks=None):
        self.dir = run_dir
        self.name = os.path.basename(run_dir)
        self.condition = condition
        self.system = system
        self.scale = scale
        self.n = n
        self.blocks_asked = blocks  # how many blocks of the battery the program was asked to play
        self.values = {key: [] for key in FIGURE_KEYS}  # every task together
        self.task_values = {}  # task -> key -> values
        self.detail = {k: [] for k in ("probe_late", "canary", "onset_lag", "press_handover", "onset_gap",
                                       "system_wait", "server_wait", "server_reply", "server_held", "reference_length", "memory", "tick_late")}
        self.parts = {}  # (task, block kind) -> the parts of its on-screen length, from the clock trace
        self.played = []  # (task, kind) of every block played, in order
        self.traced = False
        self.trials = 0
        self.disturbed_trials = 0
        self.faulted_trials = 0
        self.mismatch = 0
        self.problems = []  # what went wrong in the run itself: for a program, a failure
        self.signal_reasons = []  # what the machine watch saw during this run
        self.reasons = []  # why the run is left out (set by leave_out)
        self.kept = []  # a program run whose own signals looked disturbed, counted all the same
        self.rt_priority = True
        self.busy = self.others = self.stolen = math.nan
        self._read()
        self._judge()

    @property
    def disturbed(self):
        return bool(self.reasons)

    @property
    def kind(self):
        return SYSTEM_KIND[self.system]

    @property
    def counted(self):
        """In the figures: not left out, and for a reference a run that worked (a reference that
        failed is no control; a program that failed counts, and fails the verdict)."""
        return not self.reasons and (self.kind == "program" or not self.problems)

    def add(self, task, key, value):
        self.values[key].append(value)
        if task is not None:
            self.task_values.setdefault(task, {k: [] for k in FIGURE_KEYS})[key].append(value)

    def figure(self, key, task=None):
        if task is None:
            return self.values[key]
        return self.task_values.get(task, {}).get(key, [])

    def tasks(self):
        return {task for task, _ in self.played}

    def _trial_disturbed(self, t, late):
        th = THRESHOLDS
        lag = (t["onset"] // 1000) / 1000.0 % 2**32 - t["server_ms"]
        reply = t["server_reply"] / NS_PER_MS
        signs = [late > th["probe_late_ms"], t["canary"] / NS_PER_MS > th["canary_ms"], lag > th["onset_lag_ms"]]
        signs.append(reply > th["server_reply_ms" if self.condition == "idle" else "server_reply_loaded_ms"])
        signs.append(t["server_held"] / NS_PER_MS > th["server_held_ms"])
        return any(signs)

    def _read(self):
        run = parse_probe(os.path.join(self.dir, "probe.tsv"))
        kind = self.kind
        subid = run["meta"].get("id", "")
        self.rt_priority = run["meta"].get("rt_priority") == "1"
        if self.blocks_asked is None and run["meta"].get("blocks", "").isdigit():
            self.blocks_asked = int(run["meta"]["blocks"])
        workdir = os.path.join(self.dir, "work")
        if run["startup"]:
            spawned, login = run["startup"]
            self.add(None, "startup", (login - spawned) / NS_PER_MS)
        if run["memory"]:
            hwm = run["memory"]["vmhwm_kb"] / 1024.0
            if kind == "program":
                self.add(None, "peak_rss_mib", hwm)
                self.detail["memory"].append(run["memory"]["maxrss_kb"] / 1024.0)
            else:
                self.detail["memory"].append(hwm)
            if run["memory"]["exit"] != 0:
                self.problems.append(f"the {self.system} exited with {run['memory']['exit']}")
        else:
            self.problems.append("the probe did not finish the run")
        if run["cut_short"]:
            self.problems.append(f"{run['cut_short']} records of probe.tsv cut short or unreadable")
        busy_path = os.path.join(self.dir, "busy.txt")
        if os.path.exists(busy_path):
            with open(busy_path) as f:
                v = [float(x) for x in f.read().split()]
            if v:
                self.busy = v[0]
                self.others = v[1] if len(v) > 1 else math.nan
                self.stolen = v[2] if len(v) > 2 else math.nan

        reference_rows = None
        if kind == "reference":
            try:
                reference_rows = read_rows(os.path.join(workdir, "reference.csv"))
            except OSError as e:
                self.problems.append(f"no reference.csv ({e.strerror})")
        segments = sum(1 for b in run["blocks"] if b["kind"] == "reference")
        for blk in run["blocks"]:
            task = blk["task"]
            self.played.append((task, blk["kind"]))
            what = f"{task} {blk['kind']}"
            length = (blk["end"] - blk["first_onset"]) / NS_PER_MS
            if blk["kind"] == "practice":
                self.add(task, "block_30", length)
            elif blk["kind"] == "scored":
                self.add(task, "block_90", length)
            else:
                self.detail["reference_length"].append(length)
            trials = [t for t in run["trials"] if t["block"] == blk["index"]]
            pressed = [t for t in trials if t["press"] > 0]
            for t in pressed:
                late = (t["press"] - t["onset"]) / NS_PER_MS - t["delay_ms"]
                self.detail["probe_late"].append(late)
                self.detail["canary"].append(t["canary"] / NS_PER_MS)
                self.detail["server_reply"].append(t["server_reply"] / NS_PER_MS)
                self.detail["server_held"].append(t["server_held"] / NS_PER_MS)
                self.detail["system_wait"].append(t["prog_wait"] / NS_PER_MS)
                self.detail["server_wait"].append(t["server_wait"] / NS_PER_MS)
                self.detail["onset_lag"].append((t["onset"] // 1000) / 1000.0 % 2**32 - t["server_ms"])
                self.disturbed_trials += self._trial_disturbed(t, late)
                if t["next"]:
                    self.add(task, "feedback", (t["next"] - t["press"]) / NS_PER_MS)
                if t["feedback"]:
                    self.add(task, "press_to_mark", (t["feedback"] - t["press"]) / NS_PER_MS)
            if kind == "reference":
                if reference_rows is None:
                    continue
                # Each segment's rows carry its task; a file without the column has one segment.
                rows = [r for r in reference_rows if r.get("TASK") in (None, "", task)] \
                    if segments > 1 or "TASK" in (reference_rows[0] if reference_rows else {}) else reference_rows
            else:
                try:
                    rows = results_rows(workdir, blk["kind"], task, subid)
                except (OSError, ValueError) as e:
                    self.problems.append(f"{what}: {e}")
                    continue
            # A press that met the block's end is logged only if the system took it first.
            if pressed and len(rows) == len(pressed) - 1 and pressed[-1]["next"] == 0 and pressed[-1]["feedback"] == 0:
                pressed = pressed[:-1]
            if len(rows) != len(pressed):
                self.problems.append(f"{what}: {len(rows)} rows for {len(pressed)} presses; block left out")
                continue
            try:
                self._pair(task, rows, pressed)
            except (KeyError, ValueError) as e:
                self.problems.append(f"{what}: a results row that cannot be read ({type(e).__name__}: {e})")
        if self.mismatch:
            self.problems.append(f"{self.mismatch} rows whose RESPONSE is not the option pressed")
        if not self.detail["probe_late"]:
            self.problems.append(f"the probe saw no trial of the {self.system}")
        if kind == "program":
            self._check_possible()
            if self.blocks_asked is not None:
                for task, what in BATTERY[len(self.played):self.blocks_asked]:
                    self.problems.append(f"the {task} {what} block was asked for and not played")
            self._read_block_clock(run)

    def _pair(self, task, rows, pressed):
        """Row i of a block's results with its i-th press: the RT error, and the reference's own readings."""
        for row, t in zip(rows, pressed):
            self.trials += 1
            if row["RESPONSE"] != ("R1" if t["side"] == 0 else "R2"):
                self.mismatch += 1
            true_rt = (t["press"] - t["onset"]) / NS_PER_MS
            self.add(task, "rt_error", float(row["RESP_RT"]) - true_rt)
            self.faulted_trials += t["prog_majflt"] > 0 or t["server_majflt"] > 0
            if row.get("PAINT_NS"):
                self.add(task, "paint", int(row["PAINT_NS"]) / NS_PER_MS)
            if row.get("PRESS_NS") and row.get("ONSET_NS"):
                self.detail["press_handover"].append((int(row["PRESS_NS"]) - t["press"]) / NS_PER_MS)
                self.detail["onset_gap"].append((t["onset"] - int(row["ONSET_NS"])) / NS_PER_MS)

    def _check_possible(self):
        """Figures no stall of the machine can make: a stall only makes things later. The program
        waits 300 ms after handling a press before it shows the next trial, and reads its onset
        clock before it paints and its press clock after the press, so neither can come out
        shorter than the truth. Below these floors the program showed something else than its
        trials (the probe took a repaint for a trial) or timed them wrongly: a failure, even in a
        run whose machine was disturbed."""
        feedback, rt_error = self.values["feedback"], self.values["rt_error"]
        if feedback and statistics.median(feedback) < FEEDBACK_FLOOR_MS:
            self.problems.append(f"feedback on screen median {statistics.median(feedback):.2f} ms, shorter than the "
                                 f"{FEEDBACK_FLOOR_MS:.0f} ms no machine can shorten")
        if rt_error and statistics.median(rt_error) < RT_ERROR_FLOOR_MS:
            self.problems.append(f"RT error median {statistics.median(rt_error):.2f} ms: logged reaction times shorter "
                                 "than the participant's")

    def _read_block_clock(self, run):
        path = os.path.join(self.dir, "clocktrace.tsv")
        if not os.path.exists(path):
            return
        self.traced = True
        clocks, fsyncs = parse_clocktrace(path)
        blocks = [b for b in run["blocks"] if b["kind"] in ("practice", "scored")]
        if len(clocks) != len(blocks):
            self.problems.append(f"the clock trace has {len(clocks)} block clocks for {len(blocks)} blocks")
            return
        for clock, blk in zip(clocks, blocks):
            if not clock["ticks"]:
                self.problems.append(f"{blk['task']} {blk['kind']}: the block clock never ticked")
                continue
            last = clock["ticks"][-1][0]
            key = "block_clock_30" if blk["kind"] == "practice" else "block_clock_90"
            self.add(blk["task"], key, (last - clock["armed"]) / NS_PER_MS)
            expired = 0
            for t, n in clock["ticks"]:
                expired += n
                due = clock["armed"] + clock["first_ns"] + (expired - 1) * clock["period_ns"]
                self.detail["tick_late"].append((t - due) / NS_PER_MS)
            parts = self.parts[(blk["task"], blk["kind"])] = {"armed_to_first": (blk["first_onset"] - clock["armed"]) / NS_PER_MS,
                                                              "tick_to_page": (blk["end"] - last) / NS_PER_MS}
            durable = [t for t in fsyncs if last < t < blk["end"]]
            if durable:
                parts["tick_to_durable"] = (durable[-1] - last) / NS_PER_MS

    def _judge(self):
        """What the machine watch saw during this run; whether that leaves the run out is
        decided with the runs beside it (leave_out)."""
        th = THRESHOLDS
        if self.detail["probe_late"]:
            share = 100.0 * self.disturbed_trials / len(self.detail["probe_late"])
            if share > th["disturbed_trials_pct"]:
                self.signal_reasons.append(f"{share:.0f} % of trials disturbed")
        if self.stolen > th["stolen_pct"]:
            self.signal_reasons.append(f"{self.stolen:.2f} % stolen by the host")
        if self.condition == "idle" and self.others > th["others_pct"]:
            self.signal_reasons.append(f"{self.others:.1f} % of all cores used by others")

    def signals(self):
        """How quiet the machine was during the run, for summary.json and the table."""
        def p95_max(key):
            s = stats(self.detail[key])
            return {"p95": s["p95"], "max": s["max"]}
        return {"cpu_busy_pct": self.busy, "cpu_others_pct": self.others, "stolen_pct": self.stolen,
                "probe_late": p95_max("probe_late"), "canary": p95_max("canary"), "onset_lag": p95_max("onset_lag"),
                "server_reply": p95_max("server_reply"), "server_held": p95_max("server_held"),
                "server_wait": p95_max("server_wait"), "system_wait": p95_max("system_wait"),
                "trials": len(self.detail["probe_late"]), "disturbed_trials": self.disturbed_trials}


def leave_out(all_runs):
    """Which runs the figures leave out. A reference run is left out on its own signals. A program
    run is left out only when its own signals look disturbed and a run of its reference beside it
    (the one before or after it, same load and scaling) is disturbed as well: the played program
    can move its own run's signals (the pinger's replies wait behind its X requests; the probe's
    lateness behind reading back its repaints), never those of a reference run."""
    refs = {(r.condition, r.scale, r.system, r.n): r for r in all_runs if r.kind == "reference"}
    for r in all_runs:
        r.reasons, r.kept = [], []
        if r.kind == "reference":
            r.reasons = list(r.signal_reasons)
    for r in all_runs:
        if r.kind != "program" or not r.signal_reasons:
            continue
        beside = [refs.get((r.condition, r.scale, REFERENCE_OF[r.system], k)) for k in (r.n - 1, r.n)]
        disturbed = [b.name for b in beside if b is not None and b.signal_reasons]
        if disturbed:
            r.reasons = r.signal_reasons + [f"{' and '.join(disturbed)} beside it disturbed too"]
        else:
            r.kept = list(r.signal_reasons)


def over_runs(runs, key, task=None):
    """The headline of one figure: each statistic is the median over the runs of that run's own
    statistic, with the range (min, max over the runs) beside it; n counts all values."""
    per = [stats(r.figure(key, task)) for r in runs if r.figure(key, task)]
    out = {"n": sum(s["n"] for s in per), "runs": len(per)}
    out["range"] = {}
    for k in ("median", "p95", "max", "min", "sd"):
        vals = [s[k] for s in per if s[k] is not None]
        out[k] = statistics.median(vals) if vals else None
        out["range"][k] = [min(vals), max(vals)] if vals else None
    return out


RUN_NAME = re.compile(r"(idle|loaded)-(?:(.+?)-)??(?:s([0-9.]+)-)?(\d+)")


def run_info(run_dir):
    """Load, system, scaling, number and blocks asked of a run directory: from its run.json, or
    from its name (<load>-<system>-<n>, <load>-<system>-s<scale>-<n>; <load>-<n> is a program run
    from before the reference was added)."""
    info = {}
    path = os.path.join(run_dir, "run.json")
    if os.path.exists(path):
        try:
            with open(path, encoding="utf-8") as f:
                info = json.load(f)
        except ValueError:
            info = {}  # cut short: the folder's name says the same
    m = RUN_NAME.fullmatch(os.path.basename(run_dir))
    if m:
        info.setdefault("load", m.group(1))
        info.setdefault("system", m.group(2) or "program")
        info.setdefault("scale", m.group(3) or HEADLINE_SCALE)
        info.setdefault("n", int(m.group(4)))
    if not {"load", "system"} <= info.keys():
        return None
    info["scale"] = scale_name(info.get("scale", HEADLINE_SCALE))
    info["n"] = int(info.get("n", 0))
    return info


def scale_name(v):
    """"1", "1.5": the scaling as summary.json names it, however it was written."""
    f = float(v)
    return str(int(f)) if f == int(f) else str(f)


def find_runs(out, blocks=None):
    """Every run of the run set, in the order they ran: load, turn, scaling, system."""
    runs = []
    for d in sorted(glob.glob(os.path.join(glob.escape(out), "*"))):
        if not os.path.exists(os.path.join(d, "probe.tsv")):
            continue
        info = run_info(d)
        if info is None or info["load"] not in CONDITIONS or info["system"] not in SYSTEM_KIND:
            continue
        asked = info.get("blocks", blocks) if SYSTEM_KIND[info["system"]] == "program" else None
        runs.append(Run(d, info["load"], info["system"], info["scale"], info["n"], asked))
    # A run set that does not say how many blocks it asked for asked for what its longest run played.
    for r in runs:
        if r.kind == "program" and r.blocks_asked is None:
            r.blocks_asked = max(len(o.played) for o in runs if o.system == r.system)
            r.problems += [f"the {task} {what} block was asked for and not played"
                           for task, what in BATTERY[len(r.played):r.blocks_asked]]
    runs.sort(key=lambda r: (CONDITIONS.index(r.condition), r.n, float(r.scale), SYSTEM_NAMES.index(r.system)))
    leave_out(runs)
    return runs


def fmt(v, digits=2):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "–"
    return f"{v:.{digits}f}"


def fmt_range(s, key, digits):
    """A headline statistic with its range over the runs, when there is more than one run."""
    v = fmt(s[key], digits)
    r = s.get("range", {}).get(key)
    if r and s.get("runs", 0) > 1 and v != "–":
        v += f" ({fmt(r[0], digits)}–{fmt(r[1], digits)})"
    return v


# Only these differ meaningfully between two systems; a min or max is one extreme trial of each
# run, and two extremes from different trials subtract to nothing the program did.
DIFFERENCES = ("median", "p95", "sd")
DIFFERENCE_NOTE = ("Each figure is the median over the undisturbed runs of each run's own statistic (its median, "
                   "its p95, ...), with the range over those runs in brackets; n counts the values of all of them. "
                   "The program − reference rows give the median, p95 and SD only: a min or max is a single "
                   "extreme trial of each run, and the difference of two such trials says nothing about the program.")
BLOCK_NOTE = ("The block clock runs from arming it to handling its last tick, as the program's clock trace recorded it. "
              "A block length on screen runs from the first trial's pixels to the pixels of the page after the block: "
              "the block clock, less the time from arming it to the first trial's pixels, plus the time from its last "
              "tick to the next page's pixels, which includes writing the results file (README.md, \"Block length and "
              "the block clock\").")


def diff(a, b, key):
    if key not in DIFFERENCES or a[key] is None or b[key] is None:
        return None
    return a[key] - b[key]


# What is held against what. Each check gets the program's headline statistics of one figure, its
# reference's of the same figure (None for the program's own figures) and all of the reference's
# figures under that load (for its paint), and returns (target text, met or not).
def rt_margin(ref):
    """How far the program's RT error median may lie above the reference's: the program reads its
    onset clock before it paints a trial and the reference after, so the reference's own paint and
    flush, plus 0.3 ms, and never less than 1.0 ms."""
    paint = (ref or {}).get("paint", {}).get("median")
    return max(1.0, paint + 0.3) if paint is not None else 1.0


def check_rt_error_idle(p, r, ref):
    margin = rt_margin(ref)
    ok = None not in (p["median"], r["median"], p["sd"], r["sd"]) and \
        p["median"] <= r["median"] + margin and p["sd"] <= r["sd"] + 0.3
    return f"median ≤ reference + {margin:.2f} (the larger of 1.0 and its paint + 0.3), SD ≤ reference + 0.3", ok


def check_rt_error_loaded(p, r, ref):
    ok = None not in (p["p95"], r["p95"]) and p["p95"] <= r["p95"] + 4.0
    return "p95 ≤ reference + 4", ok


def check_mark_idle(p, r, ref):
    ok = None not in (p["median"], r["median"]) and p["median"] <= r["median"] + 0.5
    return "median ≤ reference + 0.5", ok


def check_feedback_idle(p, r, ref):
    ok = None not in (p["median"], p["p95"], r["median"], r["p95"]) and \
        p["median"] <= r["median"] and p["p95"] <= r["p95"]
    return "median and p95 ≤ reference", ok


def check_block_clock(nominal):
    def check(p, r, ref):
        # Every block of every run: the lowest and highest of them.
        every = (p["range"]["min"][0], p["range"]["max"][1]) if p["runs"] else None
        ok = every is not None and all(abs(v - nominal) <= 2.0 for v in every)
        return f"{nominal:.0f} ± 2, every block", ok
    return check


def check_max(limit):
    def check(p, r, ref):
        worst = p["range"]["max"] if p["runs"] else None
        ok = worst is not None and worst[1] <= limit
        return f"≤ {limit}, every run", ok
    return check


def check_reported(p, r, ref):
    return "reported", p["n"] > 0 and (r is None or r["n"] > 0)


# (key, figure name, digits, idle check, loaded check, whose figure: "both" systems (held against
# the reference), the "program"'s own or the "reference"'s own, and whether it is one of the whole
# run (not of a task))
FIGURES = [
    ("rt_error", "RT error (ms)", 2, check_rt_error_idle, check_rt_error_loaded, "both", False),
    ("paint", "Reference's paint and flush per trial (ms)", 2, check_reported, check_reported, "reference", False),
    ("press_to_mark", "Press → feedback mark pixels (ms)", 2, check_mark_idle, check_reported, "both", False),
    ("feedback", "Feedback on screen: press → next trial's pixels (ms)", 2, check_feedback_idle, check_reported, "both", False),
    ("block_clock_30", "Block clock, 30 s practice: armed → last tick (ms)", 1, check_block_clock(30000.0), check_reported, "program", False),
    ("block_clock_90", "Block clock, 90 s scored: armed → last tick (ms)", 1, check_block_clock(90000.0), check_reported, "program", False),
    ("block_30", "Block length on screen, 30 s practice (ms)", 1, check_reported, check_reported, "program", False),
    ("block_90", "Block length on screen, 90 s scored (ms)", 1, check_reported, check_reported, "program", False),
    ("startup", "Start-up: fork → login page pixels (ms)", 1, check_max(300), check_reported, "program", True),
    ("peak_rss_mib", "Peak resident memory, VmHWM (MiB)", 1, check_max(60), check_reported, "program", True),
]
FIGURE_KEYS = [f[0] for f in FIGURES]
# The memory limit is the one at 100 %: at other scalings a block's looks take more, and memory is
# reported there.
SCALED_REPORTED = ("peak_rss_mib",)


def applies(figure, system, task):
    key, _, _, _, _, whose, whole_run = figure
    return (whose == "both" or whose == SYSTEM_KIND[system]) and not (whole_run and task)


# The figures of a block a run set may not ask for (a short run set plays the practice block only),
# and those that need the clock trace (not recorded with BENCH_TRACE=0).
BLOCK_OF = {"block_clock_30": "practice", "block_30": "practice", "block_clock_90": "scored", "block_90": "scored"}
TRACED = ("block_clock_30", "block_clock_90")


def make_parts(all_runs):
    """The headline (the runs at 100 %, every task), by_task (those runs, one task each) and by_scale
    (the runs at each other scaling, every task)."""
    parts = [{"name": "headline", "scale": HEADLINE_SCALE, "task": None}]
    at_headline = [r for r in all_runs if r.scale == HEADLINE_SCALE]
    tasks = set().union(*(r.tasks() | asked_tasks(r) for r in at_headline)) if at_headline else set()
    parts += [{"name": t, "scale": HEADLINE_SCALE, "task": t} for t in TASKS if t in tasks]
    parts += [{"name": f"scale {s}", "scale": s, "task": None}
              for s in sorted({r.scale for r in all_runs} - {HEADLINE_SCALE}, key=float)]
    return parts


def asked_tasks(r):
    return {task for task, _ in BATTERY[:r.blocks_asked or 0]} if r.kind == "program" else set()


def part_runs(all_runs, part, cond, system):
    return [r for r in all_runs if r.condition == cond and r.system == system and r.scale == part["scale"]]


def part_headline(all_runs, part):
    """{load: {system label: {figure: S}}} over the counted runs of the part."""
    return {c: {SYSTEM_LABEL[s]: {f[0]: over_runs([r for r in part_runs(all_runs, part, c, s) if r.counted], f[0], part["task"])
                                  for f in FIGURES if applies(f, s, part["task"])}
                for s in SYSTEM_NAMES} for c in CONDITIONS}


def judge_part(all_runs, part, headline):
    """Every target of one part against its counted runs: a list of (part, figure, load, system,
    target, result). Result: "met", "not met", "no data" (the program played there and the figure
    has no value), "no verdict" (every run of the program, or of its reference, left out),
    "not played" (not asked for), "not traced"; for a figure without a target "reported",
    "missing" (no value) or "left out" (every run of the program left out)."""
    results = []
    task = part["task"]
    for prog, ref in PAIRS:
        for cond in CONDITIONS:
            progs = part_runs(all_runs, part, cond, prog)
            refs = part_runs(all_runs, part, cond, ref)
            if not progs and not refs:
                continue  # not in this run set
            counted = [r for r in progs if r.counted]
            asked = set().union(*(set(BATTERY[:r.blocks_asked or 0]) for r in progs)) if progs else set()
            if task:
                asked = {b for b in asked if b[0] == task}
            for figure in FIGURES:
                key, name, _, idle_check, loaded_check, whose, _ = figure
                if whose == "reference" or not applies(figure, prog, task):
                    continue
                p = headline[cond][SYSTEM_LABEL[prog]][key]
                r = headline[cond][SYSTEM_LABEL[ref]][key] if whose == "both" else None
                target, ok = (idle_check if cond == "idle" else loaded_check)(p, r, headline[cond][SYSTEM_LABEL[ref]])
                if key in SCALED_REPORTED and part["scale"] != HEADLINE_SCALE:
                    target, ok = check_reported(p, r, None)
                if prog in UNDER_WINE:
                    target, result = "reported", "reported" if p["n"] else "not played"
                elif progs and (not asked or (key in BLOCK_OF and BLOCK_OF[key] not in {k for _, k in asked})):
                    result = "not played"
                elif key in TRACED and progs and not any(r.traced for r in progs):
                    result = "not traced"
                elif target == "reported":
                    result = "left out" if not counted else "reported" if p["n"] else "missing"
                elif not progs:
                    result = "no data"  # its reference was played here, the program was not
                elif not counted:
                    result = "no verdict"
                elif p["n"] == 0:
                    result = "no data"
                elif r is not None and (not any(x.counted for x in refs) or r["n"] == 0):
                    result = "no verdict"
                else:
                    result = "met" if ok else "not met"
                results.append((part["name"], name, cond, SYSTEM_LABEL[prog], target, result))
    return results


def verdict_of(results, all_runs):
    """"not met" when a program run failed or a judged figure missed its target or has no data;
    otherwise "no verdict" when a target could not be judged on undisturbed runs; otherwise "met"."""
    failed = [r for r in all_runs if r.kind == "program" and r.problems]
    outcomes = [res for part, name, c, s, t, res in results if s not in UNDER_WINE]
    if failed or "not met" in outcomes or "no data" in outcomes:
        return "not met"
    if "no verdict" in outcomes:
        return "no verdict"
    return "met"


def part_title(part):
    if part["name"] == "headline":
        return "at 100 %, every task"
    if part["task"]:
        return f"{part['task']} at 100 %"
    return f"at {float(part['scale']) * 100:.0f} %, every task"


def build_tables(headline, results, part):
    lines = ["| Figure | Load | System | runs | n | median | p95 | max | min | SD | Target | Result |",
             "|---|---|---|--:|--:|--:|--:|--:|--:|--:|---|---|"]
    keys = ("median", "p95", "max", "min", "sd")
    outcome = {(name, cond, system): (target, result) for pn, name, cond, system, target, result in results
               if pn == part["name"]}

    def cells(s, digits, blank=()):
        return " | ".join("" if k in blank else fmt_range(s, k, digits) for k in keys)

    for prog, ref in PAIRS:
        for figure in FIGURES:
            key, name, digits, _, _, whose, _ = figure
            if whose == "reference" or not applies(figure, prog, part["task"]):
                continue
            for cond in CONDITIONS:
                if (name, cond, prog) not in outcome:
                    continue
                p = headline[cond][prog][key]
                target, result = outcome[(name, cond, prog)]
                if prog in UNDER_WINE and p["runs"] == 0 and (whose != "both" or headline[cond][ref][key]["runs"] == 0):
                    continue
                shown = {"not met": "**not met**", "no data": "**no data**", "missing": "**missing**"}.get(result, result)
                lines.append(f"| {name} | {cond} | {prog} | {p['runs']} | {p['n']} | {cells(p, digits)} | {target} | {shown} |")
                if whose == "both":
                    r = headline[cond][ref][key]
                    lines.append(f"| | | {ref} | {r['runs']} | {r['n']} | {cells(r, digits)} | | |")
                    d = {k: diff(p, r, k) for k in keys}
                    blank = [k for k in keys if k not in DIFFERENCES]
                    lines.append(f"| | | **{prog} − {ref}** | | | "
                                 + " | ".join("" if k in blank else fmt(d[k], digits) for k in keys) + " | | |")
                if key == "rt_error":
                    paint = headline[cond][ref]["paint"]
                    if paint["n"]:
                        lines.append(f"| {FIGURES[1][1]} | {cond} | {ref} | {paint['runs']} | {paint['n']} | "
                                     f"{cells(paint, digits)} | | |")
    return lines


def pooled(runs, key):
    return [v for r in runs for v in r.detail[key]]


def build_block_parts(all_runs):
    """The block clock beside the on-screen length, with the parts that make the difference."""
    lines = ["| Load | System | Block | block clock: armed → last tick | armed → first trial's pixels | "
             "last tick → results file durable | last tick → next page's pixels | on screen | runs |",
             "|---|---|---|--:|--:|--:|--:|--:|--:|"]
    scales = sorted({r.scale for r in all_runs}, key=float)
    for cond in CONDITIONS:
        for system in SYSTEM_NAMES:
            if SYSTEM_KIND[system] != "program":
                continue
            for scale in scales:
                runs = [r for r in all_runs if r.condition == cond and r.system == system and r.scale == scale and r.counted]
                for task, block in BATTERY:
                    clock_key, screen_key = ("block_clock_30", "block_30") if block == "practice" else ("block_clock_90", "block_90")
                    clock = [v for r in runs for v in r.figure(clock_key, task)]
                    screen = [v for r in runs for v in r.figure(screen_key, task)]
                    if not clock and not screen:
                        continue

                    def nth(key):
                        return [r.parts[(task, block)][key] for r in runs if key in r.parts.get((task, block), {})]

                    def cell(values, digits=1):
                        s = stats(values)
                        if s["n"] == 0:
                            return "–"
                        return fmt(s["median"], digits) + (f" ({fmt(s['min'], digits)}–{fmt(s['max'], digits)})" if s["n"] > 1 else "")
                    where = f"{task} {block}" + ("" if scale == HEADLINE_SCALE else f", at {float(scale) * 100:.0f} %")
                    lines.append(f"| {cond} | {SYSTEM_LABEL[system]} | {where} | {cell(clock)} | {cell(nth('armed_to_first'))} | "
                                 f"{cell(nth('tick_to_durable'))} | {cell(nth('tick_to_page'))} | {cell(screen)} | {len(runs)} |")
    return lines


def build_details(runs_of):
    lines = ["| Detail (undisturbed runs, all trials together) | Load | System | n | median | p95 | max | min |",
             "|---|---|---|--:|--:|--:|--:|--:|"]

    def row(name, cond, system, values, digits=2):
        s = stats(values)
        lines.append(f"| {name} | {cond} | {SYSTEM_LABEL[system]} | {s['n']} | {fmt(s['median'], digits)} | "
                     f"{fmt(s['p95'], digits)} | {fmt(s['max'], digits)} | {fmt(s['min'], digits)} |")

    every = [(c, s, [r for r in runs_of[c][s] if r.counted]) for c in CONDITIONS for s in SYSTEM_NAMES]
    for name, key in (("Probe's own timer lateness at the press (ms)", "probe_late"),
                      ("Probe's 1 ms canary, worst lateness per trial (ms)", "canary"),
                      ("Damage receipt minus server timestamp (ms, 1 ms steps)", "onset_lag"),
                      ("X server's slowest reply to the probe's pinger per trial (ms)", "server_reply"),
                      ("X server held up within a reply: neither running nor waiting for a CPU (ms)", "server_held"),
                      ("X server's wait for a CPU per trial (ms)", "server_wait"),
                      ("Played system's main thread's wait for a CPU per trial (ms)", "system_wait")):
        for c, s, runs in every:
            row(name, c, s, pooled(runs, key))
    for c, s, runs in every:
        values = [v for r in runs for v in r.values["rt_error"]]
        mean = statistics.mean(values) if values else math.nan
        lines.append(f"| RT error mean (ms) | {c} | {SYSTEM_LABEL[s]} | {len(values)} | mean {fmt(mean)} | | | |")
    for c, s, runs in every:
        if SYSTEM_KIND[s] == "program":
            row("Block clock's ticks: handled after due (ms)", c, s, pooled(runs, "tick_late"))
    for c, s, runs in every:
        if SYSTEM_KIND[s] == "reference":
            if clock_shared(pooled(runs, "press_handover")):
                row("Reference: the probe's press → its press clock (ms)", c, s, pooled(runs, "press_handover"))
                row("Reference: its onset clock, after paint and flush → the trial's pixels (ms)", c, s, pooled(runs, "onset_gap"))
            row("Reference's trial run: first trial → end pixels (ms)", c, s, pooled(runs, "reference_length"), 1)
    for c, s, runs in every:
        row("Peak resident memory, getrusage (MiB)" if SYSTEM_KIND[s] == "program" else "Peak resident memory, VmHWM (MiB)",
            c, s, pooled(runs, "memory"), 1)
    return lines


def clock_shared(handover):
    return bool(handover) and min(handover) >= 0 and statistics.median(handover) < HANDOVER_LIMIT_MS


def build_quiet(all_runs):
    """One line per run in the order they ran: how busy the machine was, what the probe saw of it,
    and whether the run counts."""
    lines = ["| Run | counted | CPU use, whole machine (%) | not ours (%) | stolen (%) | probe lateness p95 / max (ms) | "
             "canary p95 / max (ms) | damage receipt p95 / max (ms) | X server reply p95 / max (ms) | "
             "X server held up p95 / max (ms) | X server wait p95 / max (ms) | disturbed trials |",
             "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"]
    for r in all_runs:
        g = r.signals()
        pm = lambda k: f"{fmt(g[k]['p95'])} / {fmt(g[k]['max'])}"
        if r.disturbed:
            counted = "no: disturbed"
        elif not r.counted:
            counted = "no: failed"
        elif r.kept:
            counted = "yes: its own signals only (the reference runs beside it quiet)"
        else:
            counted = "yes"
        lines.append(f"| {r.name} | {counted} | {fmt(r.busy, 1)} | {fmt(r.others, 1)} | "
                     f"{fmt(r.stolen)} | {pm('probe_late')} | {pm('canary')} | {pm('onset_lag')} | {pm('server_reply')} | {pm('server_held')} | {pm('server_wait')} | "
                     f"{g['disturbed_trials']} of {g['trials']} |")
    return lines


def build_disturbed(all_runs):
    """The runs left out, with why and what they measured."""
    out = [r for r in all_runs if r.disturbed]
    if not out:
        return ["None."]
    lines = ["| Run | why | RT error median | p95 | SD | press → mark median | feedback on screen median |",
             "|---|---|--:|--:|--:|--:|--:|"]
    for r in out:
        rt, mark, fb = stats(r.values["rt_error"]), stats(r.values["press_to_mark"]), stats(r.values["feedback"])
        lines.append(f"| {r.name} | {'; '.join(r.reasons)} | {fmt(rt['median'])} | {fmt(rt['p95'])} | {fmt(rt['sd'])} | "
                     f"{fmt(mark['median'])} | {fmt(fb['median'])} |")
    return lines


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            text = f.read()
        m = re.search(r"^model name\s*:\s*(.+)$", text, re.M)
        n = len(re.findall(r"^processor\s*:", text, re.M))
        return f"{m.group(1).strip() if m else 'unknown'}, {n} logical CPUs"
    except OSError:
        return "unknown"


def git_state(root):
    """The short commit, and whether anything but the results file differs from it."""
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        # The results file is this command's own output.
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no", "--", ".",
                                ":!bench/RESULTS.md"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def rounded(obj):
    if isinstance(obj, dict):
        return {k: rounded(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return [rounded(v) for v in obj]
    if isinstance(obj, float):
        return None if math.isnan(obj) else round(obj, 3)
    return obj


def analyse(out, blocks=None):
    """Reads a run set and judges it: (all runs, parts, {part name: headline}, results, verdict)."""
    global SYSTEM_NAMES, PAIRS
    all_runs = find_runs(out, blocks)
    present = {r.system for r in all_runs}
    SYSTEM_NAMES = [s["name"] for s in SYSTEMS if s["name"] not in UNDER_WINE or s["name"] in present]
    PAIRS = [(p, r) for p, r in ALL_PAIRS if p in SYSTEM_NAMES and r in SYSTEM_NAMES]
    parts = make_parts(all_runs)
    headlines = {part["name"]: part_headline(all_runs, part) for part in parts}
    results = [res for part in parts for res in judge_part(all_runs, part, headlines[part["name"]])]
    return all_runs, parts, headlines, results, verdict_of(results, all_runs)


def verdict_text(verdict, results, all_runs):
    where = lambda part, c, s: f"{c}, {s}" + ("" if part == "headline" else f", {part}")
    if verdict == "met":
        return "**met**: every target is met on the undisturbed runs, at 100 % over every task, per task and at each scaling."
    if verdict == "not met":
        failed = [f"{r.name}: {p}" for r in all_runs if r.kind == "program" for p in r.problems]
        missed = [f"{n} ({where(part, c, s)}){' has no data' if res == 'no data' else ''}"
                  for part, n, c, s, t, res in results if res in ("not met", "no data") and s not in UNDER_WINE]
        return "**not met**: " + "; ".join(failed + missed) + "."
    unjudged = {}
    for part, n, c, s, t, res in results:
        if res == "no verdict" and part not in unjudged.setdefault((c, s), []):
            unjudged[(c, s)].append(part)
    return "**no verdict: machine disturbed**: " + "; ".join(
        f"every {c} run of the {s} or of its reference was disturbed ({', '.join(parts)})"
        for (c, s), parts in unjudged.items()) + "."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", help="the directory with one sub-directory per run (idle-program-1, idle-reference-1, ...)")
    ap.add_argument("--markdown", help="write the tables to this file")
    ap.add_argument("--command", default="bench/run")
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--qt", default="")
    ap.add_argument("--wall", type=int, help="the whole command's wall time in seconds")
    ap.add_argument("--commit", help="the checkout's state when the run began (default: now)")
    ap.add_argument("--blocks", type=int, help="how many blocks of the battery each program run was asked to play, "
                    "where its run.json does not say (default: as many as the longest program run played)")
    args = ap.parse_args()

    all_runs, parts, headlines, results, verdict = analyse(args.out, args.blocks)
    headline = headlines["headline"]
    disturbed = [r for r in all_runs if r.disturbed]
    verdict_line = verdict_text(verdict, results, all_runs)
    tables = build_tables(headline, results, parts[0])
    part_tables = [(f"{'Task' if part['task'] else 'Scaling'}: {part_title(part)}", build_tables(headlines[part["name"]], results, part))
                   for part in parts[1:]]
    at_headline = {c: {s: [r for r in all_runs if r.condition == c and r.system == s and r.scale == HEADLINE_SCALE]
                       for s in SYSTEM_NAMES} for c in CONDITIONS}
    block_parts = build_block_parts(all_runs)
    details = build_details(at_headline)
    quiet = build_quiet(all_runs)
    left_out = build_disturbed(all_runs)

    notes = ["- The headline is the runs at 100 % over every task; the parts by task are those runs split by task, "
             "the parts by scaling the runs at that scaling over every task, each held against its own reference runs."]
    for c in CONDITIONS:
        for s in SYSTEM_NAMES:
            for scale in sorted({r.scale for r in all_runs}, key=float):
                runs = [r for r in all_runs if r.condition == c and r.system == s and r.scale == scale]
                if not runs:
                    continue
                label = SYSTEM_LABEL[s] + ("" if scale == HEADLINE_SCALE else f" at {float(scale) * 100:.0f} %")
                trials = sum(r.trials for r in runs)
                faulted = sum(r.faulted_trials for r in runs)
                notes.append(f"- {c}, {label}: {len(runs)} run{'s' if len(runs) != 1 else ''}, {sum(r.counted for r in runs)} counted; "
                             f"{trials} trials paired with results-file rows, {faulted} of them with a major page fault in the "
                             f"{SYSTEM_LABEL[s]} or the X server.")
                if not all(r.rt_priority for r in runs):
                    notes.append(f"- {c}, {label}: the probe ran without real-time priority, so its own delays are in the figures.")
                for r in runs:
                    for p in r.problems:
                        notes.append(f"- {c}, {label}: {r.name}: {p}" + ("" if r.kind == "program" else "; the run is no control and is left out"))
                    if r.kept:
                        notes.append(f"- {c}, {label}: {r.name} counted although its own signals looked disturbed "
                                     f"({'; '.join(r.kept)}): the reference runs beside it were quiet, so the program may have moved them.")
                handover = pooled(runs, "press_handover")
                if SYSTEM_KIND[s] == "reference" and handover and not clock_shared(handover):
                    notes.append(f"- {c}, {label}: its clock's origin is not the probe's (press clock minus the probe's "
                                 f"press, median {fmt(statistics.median(handover), 0)} ms), so its RT error is not split.")
            if s in UNDER_WINE and any(r.condition == c and r.system == s for r in all_runs):
                what = "start-up and memory are" if SYSTEM_KIND[s] == "program" else "memory is"
                notes.append(f"- {c}, {SYSTEM_LABEL[s]}: measured under Wine 8 in the same X server; {what} of the Windows "
                             "process Wine's loader became, with Wine's own libraries in it; the wineserver and Wine's "
                             "desktop process are not counted.")
    before_path = os.path.join(args.out, "busy-before.txt")
    if os.path.exists(before_path):
        with open(before_path) as f:
            notes.append(f"- Before the runs the machine had {f.read().strip()} % of all cores busy (3 s).")
    if args.wall is not None:
        notes.append(f"- The whole command took {args.wall // 60} min {args.wall % 60} s.")

    print("Verdict: " + verdict_line.replace("**", ""))
    print()
    print("\n".join(tables))
    for title, lines in part_tables:
        print()
        print(title)
        print("\n".join(lines))
    print()
    print(DIFFERENCE_NOTE)
    print()
    print("\n".join(block_parts))
    print()
    print(BLOCK_NOTE)
    print()
    print("Disturbed runs, left out:")
    print("\n".join(left_out))
    print()
    print("\n".join(quiet))
    print()
    print("\n".join(details))
    print()
    print("\n".join(notes))

    summary = dict(headline)
    summary["headline"] = "the runs at 100 % (scale 1), every task"
    summary["by_task"] = {part["task"]: headlines[part["name"]] for part in parts if part["task"]}
    summary["by_scale"] = {part["scale"]: headlines[part["name"]] for part in parts[1:] if not part["task"]}
    summary["verdict"] = verdict
    summary["disturbed_runs"] = len(disturbed)
    summary["problems"] = [{"run": r.name, "problem": p} for r in all_runs for p in r.problems]
    summary["targets"] = [{"part": part, "figure": n, "load": c, "system": s, "target": t, "result": res}
                          for part, n, c, s, t, res in results]
    summary["thresholds"] = THRESHOLDS
    summary["runs"] = [{"name": r.name, "load": r.condition, "system": SYSTEM_LABEL[r.system], "scale": r.scale,
                        "disturbed": r.disturbed, "counted": r.counted, "reasons": r.reasons,
                        "own_signals": r.signal_reasons, "problems": r.problems, "signals": r.signals(),
                        "blocks": [f"{task} {kind}" for task, kind in r.played],
                        "figures": {f[0]: stats(r.values[f[0]]) for f in FIGURES if applies(f, r.system, None)}}
                       for r in all_runs]
    summary_path = os.path.join(os.path.abspath(args.out), "summary.json")
    with open(summary_path, "w", encoding="utf-8") as f:
        json.dump(rounded(summary), f, indent=2)
        f.write("\n")

    if args.markdown:
        now = datetime.datetime.now().astimezone()
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write("# Reaction-time fidelity: results\n\n")
            f.write(f"- Date: {now:%Y-%m-%d %H:%M %Z}\n")
            f.write(f"- Machine: {cpu_model()}; {platform.system()} {platform.release()}\n")
            if args.qt:
                f.write(f"- Qt: {args.qt}\n")
            f.write(f"- Program: commit {args.commit or git_state(args.root)}, Release build\n")
            f.write(f"- Command (from the project root): `{args.command}`"
                    + (f", {args.wall // 60} min {args.wall % 60} s\n" if args.wall is not None else "\n"))
            f.write(f"- Raw data: `{os.path.relpath(args.out, args.root)}`, with `summary.json`\n\n")
            f.write("How each figure is measured, what the reference is and when a run counts as disturbed: "
                    "[README.md](README.md). A figure that depends on the machine is judged against the reference "
                    "measured in the same run set, taking turns with the program.\n\n")
            f.write("## Verdict\n\n" + verdict_line + "\n\n")
            f.write("## Targets\n\n")
            f.write("\n".join(tables) + "\n\n")
            for title, lines in part_tables:
                f.write(f"### {title}\n\n" + "\n".join(lines) + "\n\n")
            f.write(DIFFERENCE_NOTE + "\n\n")
            f.write("## Block clock and block length on screen\n\n")
            f.write("Undisturbed runs; the median, with the range over the runs in brackets.\n\n")
            f.write("\n".join(block_parts) + "\n\n" + BLOCK_NOTE + "\n\n")
            f.write("## Disturbed runs, left out\n\n")
            f.write("\n".join(left_out) + "\n\n")
            f.write("## How quiet the machine was\n\n")
            f.write("Runs in the order they ran. CPU use is the whole machine's during the run, and the share of it that "
                    "was neither the probe, what it played, nor Xvfb (in the loaded runs mostly the busy loops); stolen is "
                    "the time a virtual machine's host ran something else on its CPUs; the probe's lateness is how late "
                    "its real-time timer woke for a press, the canary how late its 1 ms real-time timer woke at worst "
                    "during each trial, the damage receipt how long after the X server stamped a trial's damage event "
                    "the probe had it, the X server's reply its slowest answer to the probe's pinger (one request every "
                    "5 ms) during each trial, held up the longest it neither ran nor waited for a CPU within one reply, "
                    "the X server's wait how long it waited for a CPU in a trial (a detail, not a signal). "
                    "Thresholds: README.md, \"A disturbed machine\".\n\n")
            f.write("\"Not ours\" is the whole machine's busy time less our processes' CPU time, and the kernel counts "
                    "the two differently: our processes' time exactly, the machine's by sampling at its timer ticks, "
                    "which an idle CPU does not have, so the short bursts of work on an idle machine are partly missed "
                    "there and the difference can come out a few tenths of a percent below zero. A negative share "
                    "means no CPU use by others that this count can see (README.md, \"How quiet the machine was\").\n\n")
            f.write("\n".join(quiet) + "\n\n")
            f.write("## Details\n\n")
            f.write("\n".join(details) + "\n\n")
            f.write("## Notes\n\n")
            f.write("\n".join(notes) + "\n")
        print()
        print(f"Written: {os.path.relpath(args.markdown, args.root)} (raw data in {os.path.relpath(args.out, args.root)})")
    print(summary_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

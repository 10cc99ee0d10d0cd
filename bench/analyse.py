#!/usr/bin/env python3
"""Pairs what vantrel_probe saw and did with the results files the program and the reference
wrote, prints the timing table with the program minus the reference, writes summary.json beside
the raw data (its path is the last line printed) and, when asked, the table as Markdown."""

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
SYSTEMS = ("program", "reference", "program_wine", "reference_wine")
# The Windows build and the reference built for Windows, played under Wine (BENCH_WINE=1 bench/run):
# held against each other as the native pair is, without targets; left out when not played.
WINE_SYSTEMS = ("program_wine", "reference_wine")
PAIRS = (("program", "reference"), ("program_wine", "reference_wine"))
# Under Wine the reference's clock is QueryPerformanceCounter, which need not share the probe's
# origin (it ran 269 ms behind in one run); its raw readings split the RT error only when they line
# up with the probe's: no press seen by the reference before the probe made it, and a median
# hand-over far below any offset seen.
HANDOVER_LIMIT_MS = 100.0
CONDITIONS = ("idle", "loaded")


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
    run = {"meta": {}, "trials": [], "blocks": [], "startup": None, "memory": None}
    with open(path, encoding="utf-8") as f:
        for line in f:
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
                })
            elif kind == "block":
                run["blocks"].append({"index": int(p[1]), "kind": p[2], "start_click": int(p[3]),
                                      "first_onset": int(p[4]), "end": int(p[5])})
            elif kind == "memory":
                run["memory"] = {"vmhwm_kb": int(p[1]), "maxrss_kb": int(p[2]), "exit": int(p[3]),
                                 "majflt": int(p[4])}
    return run


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def results_rows(workdir, kind, subid):
    if kind == "reference":
        return read_rows(os.path.join(workdir, "reference.csv"))
    prefix = "PRACTICE-STROOP-" if kind == "practice" else "STROOP-"
    pattern = os.path.join(workdir, "data-STROOP", glob.escape(prefix + subid + "-") + "*.csv")
    files = sorted(glob.glob(pattern))
    if len(files) != 1:
        raise ValueError(f"expected one file matching {pattern}, found {len(files)}")
    return read_rows(files[0])


class Figures:
    """Everything measured on one system (program or reference) under one condition."""

    def __init__(self, condition, system):
        self.condition = condition
        self.system = system
        self.rt_error = []        # ms, logged minus true
        self.probe_late = []      # ms, how late the probe's own timer woke for a press: the machine's floor
        self.feedback = []        # ms, press to the next trial's pixels
        self.mark = []            # ms, press to the feedback mark's pixels
        self.onset_lag = []       # ms, receipt of the damage event minus the server's own timestamp
        # The reference logs its raw clock readings, which split its RT error in two:
        self.press_handover = []  # ms, the probe's press to the reference's press clock
        self.onset_gap = []       # ms, the reference's onset clock to the trial's pixels at the probe
        self.blocks = {"practice": [], "scored": [], "reference": []}
        self.startup = []
        self.hwm_mb = []
        self.maxrss_mb = []
        self.faulted_trials = 0
        self.trials = 0
        self.unpaired = 0
        self.mismatch = 0
        self.problems = []
        self.runs = []            # (name, CPU use %, of it by other processes %, stolen %, probe lateness values, trials)
        self.rt_priority = True

    def add_run(self, run_dir):
        run = parse_probe(os.path.join(run_dir, "probe.tsv"))
        name = os.path.basename(run_dir)
        subid = run["meta"]["id"]
        self.rt_priority &= run["meta"].get("rt_priority") == "1"
        workdir = os.path.join(run_dir, "work")
        if run["startup"]:
            spawned, login = run["startup"]
            self.startup.append((login - spawned) / NS_PER_MS)
        if run["memory"]:
            self.hwm_mb.append(run["memory"]["vmhwm_kb"] / 1024.0)
            self.maxrss_mb.append(run["memory"]["maxrss_kb"] / 1024.0)
            if run["memory"]["exit"] != 0:
                self.problems.append(f"{name}: the {self.system} exited with {run['memory']['exit']}")
        else:
            self.problems.append(f"{name}: the probe did not finish the run")
        busy = others = stolen = math.nan
        busy_path = os.path.join(run_dir, "busy.txt")
        if os.path.exists(busy_path):
            with open(busy_path) as f:
                values = [float(v) for v in f.read().split()]
            busy = values[0]
            others = values[1] if len(values) > 1 else math.nan
            stolen = values[2] if len(values) > 2 else math.nan
        late_before, trials_before, mismatch_before = len(self.probe_late), self.trials, self.mismatch
        for blk in run["blocks"]:
            self.blocks[blk["kind"]].append((blk["end"] - blk["first_onset"]) / NS_PER_MS)
            try:
                rows = results_rows(workdir, blk["kind"], subid)
            except (OSError, ValueError) as e:
                self.problems.append(f"{name}: {e}")
                continue
            trials = [t for t in run["trials"] if t["block"] == blk["index"]]
            pressed = [t for t in trials if t["press"] > 0]
            # A press that met the block's end is logged only if the system took it first.
            if len(rows) == len(pressed) - 1 and pressed[-1]["next"] == 0 and pressed[-1]["feedback"] == 0:
                pressed = pressed[:-1]
            if len(rows) != len(pressed):
                self.problems.append(f"{name} {blk['kind']}: {len(rows)} rows for {len(pressed)} presses; block left out")
                self.unpaired += len(pressed)
                continue
            for row, t in zip(rows, pressed):
                self.trials += 1
                if row["RESPONSE"] != ("R1" if t["side"] == 0 else "R2"):
                    self.mismatch += 1
                true_rt = (t["press"] - t["onset"]) / NS_PER_MS
                self.rt_error.append(float(row["RESP_RT"]) - true_rt)
                self.faulted_trials += t["prog_majflt"] > 0 or t["server_majflt"] > 0
                lag = (t["onset"] // 1000) / 1000.0 % 2**32 - t["server_ms"]
                self.onset_lag.append(lag)
                if row.get("PRESS_NS") and row.get("ONSET_NS"):
                    self.press_handover.append((int(row["PRESS_NS"]) - t["press"]) / NS_PER_MS)
                    self.onset_gap.append((t["onset"] - int(row["ONSET_NS"])) / NS_PER_MS)
            for t in pressed:
                self.probe_late.append((t["press"] - t["onset"]) / NS_PER_MS - t["delay_ms"])
                if t["next"]:
                    self.feedback.append((t["next"] - t["press"]) / NS_PER_MS)
                if t["feedback"]:
                    self.mark.append((t["feedback"] - t["press"]) / NS_PER_MS)
        if self.mismatch > mismatch_before:
            self.problems.append(f"{name}: {self.mismatch - mismatch_before} rows whose RESPONSE is not the option pressed")
        self.runs.append((name, busy, others, stolen, self.probe_late[late_before:], self.trials - trials_before))

    def clock_shared(self):
        return bool(self.press_handover) and min(self.press_handover) >= 0 and \
            statistics.median(self.press_handover) < HANDOVER_LIMIT_MS

    def summary(self):
        """The figures of summary.json; the reference has no blocks, start-up or memory of its own."""
        s = {"rt_error": stats(self.rt_error), "feedback": stats(self.feedback), "press_to_mark": stats(self.mark)}
        if self.system in ("program", "program_wine"):
            s["block_30"] = stats(self.blocks["practice"])
            s["block_90"] = stats(self.blocks["scored"])
            s["startup"] = stats(self.startup)
            s["peak_rss_mib"] = stats(self.hwm_mb)
        return s


def run_dirs(out, condition, system):
    dirs = glob.glob(os.path.join(out, f"{condition}-{system}-*"))
    if system == "program":  # raw data from before the reference was added
        dirs += [d for d in glob.glob(os.path.join(out, f"{condition}-*"))
                 if re.fullmatch(rf"{condition}-\d+", os.path.basename(d))]
    return sorted(d for d in dirs if os.path.exists(os.path.join(d, "probe.tsv")))


def fmt(v, digits=2):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "–"
    return f"{v:.{digits}f}"


# Only these differ meaningfully between two runs; a min or max is one extreme trial of each, and
# two extremes from different trials subtract to nothing the program did.
DIFFERENCES = ("median", "p95", "sd")
DIFFERENCE_NOTE = ("The program − reference rows give the median, p95 and SD only: a min or max is a single "
                   "extreme trial of each run, and the difference of two such trials says nothing about the program.")
BLOCK_NOTE = ("A block length runs from the first trial's pixels to the pixels of the page after the block: the "
              "block clock's 30 or 90 s, plus writing the results file and painting that page, minus the first "
              "trial's paint (README.md, \"Block length and the block clock\").")


def diff(a, b, key):
    if key not in DIFFERENCES or a[key] is None or b[key] is None:
        return None
    return a[key] - b[key]


# What is held against what. Each check gets the program's and the reference's statistics and
# returns (target text, met or not); None as the reference means there is none.
def check_rt_error_idle(p, r):
    ok = None not in (p["median"], r["median"], p["sd"], r["sd"]) and \
        p["median"] <= r["median"] + 0.2 and p["sd"] <= r["sd"] + 0.1
    return "median ≤ reference + 0.2, SD ≤ reference + 0.1", ok


def check_rt_error_loaded(p, r):
    ok = None not in (p["p95"], r["p95"]) and p["p95"] <= r["p95"] + 1.0
    return "p95 ≤ reference p95 + 1", ok


def check_mark_idle(p, r):
    ok = None not in (p["median"], r["median"]) and p["median"] <= r["median"] + 0.2
    return "median ≤ reference + 0.2", ok


def check_feedback_idle(p, r):
    ok = None not in (p["median"], p["p95"]) and p["median"] <= 301.0 and p["p95"] <= 302.0
    return "median ≤ 301.0, p95 ≤ 302.0", ok


def check_block(nominal):
    def check(p, r):
        ok = p["n"] > 0 and abs(p["max"] - nominal) <= 10 and abs(p["min"] - nominal) <= 10
        return f"{nominal:.0f} ± 10", ok
    return check


def check_max(limit):
    def check(p, r):
        ok = p["n"] > 0 and p["max"] <= limit
        return f"≤ {limit}", ok
    return check


def check_reported(p, r):
    return "reported", p["n"] > 0 and (r is None or r["n"] > 0)


# (key, figure name, digits, idle check, loaded check)
FIGURES = [
    ("rt_error", "RT error (ms)", 2, check_rt_error_idle, check_rt_error_loaded),
    ("press_to_mark", "Press → feedback mark pixels (ms)", 2, check_mark_idle, check_reported),
    ("feedback", "Feedback on screen: press → next trial's pixels (ms)", 2, check_feedback_idle, check_reported),
    ("block_30", "Block length, 30 s practice (ms)", 1, check_block(30000.0), check_reported),
    ("block_90", "Block length, 90 s scored (ms)", 1, check_block(90000.0), check_reported),
    ("startup", "Start-up: fork → login page pixels (ms)", 1, check_max(300), check_reported),
    ("peak_rss_mib", "Peak resident memory, VmHWM (MiB)", 1, check_max(60), check_reported),
]


def build_tables(summary):
    lines = ["| Figure | Load | System | n | median | p95 | max | min | SD | Target | Result |",
             "|---|---|---|--:|--:|--:|--:|--:|--:|---|---|"]
    verdicts = []

    def cells(s, digits, blank=()):
        return " | ".join("" if k in blank else fmt(s[k], digits) for k in ("median", "p95", "max", "min", "sd"))

    for key, name, digits, idle_check, loaded_check in FIGURES:
        for program, reference in PAIRS:
            for cond in CONDITIONS:
                if program not in summary[cond]:
                    continue
                p = summary[cond][program][key]
                ref = summary[cond].get(reference)
                r = ref.get(key) if ref else None
                check = check_reported if program in WINE_SYSTEMS else (idle_check if cond == "idle" else loaded_check)
                target, ok = check(p, r)
                result = "met" if ok else ("**not met**" if p["n"] else "no data")
                if target == "reported":
                    result = "reported" if ok else "**missing**"
                verdicts.append((name, cond, target, result))
                lines.append(f"| {name} | {cond} | {program} | {p['n']} | {cells(p, digits)} | {target} | {result} |")
                if r is not None:
                    lines.append(f"| | | {reference} | {r['n']} | {cells(r, digits)} | | |")
                    keys = ("median", "p95", "max", "min", "sd")
                    d = {k: diff(p, r, k) for k in keys}
                    blank = [k for k in keys if k not in DIFFERENCES]
                    lines.append(f"| | | **{program} − {reference}** | | {cells(d, digits, blank)} | | |")
    return lines, verdicts


def build_details(figs):
    lines = ["| Detail | Load | System | n | median | p95 | max | min |", "|---|---|---|--:|--:|--:|--:|--:|"]

    def row(name, f, values, digits=2):
        s = stats(values)
        lines.append(f"| {name} | {f.condition} | {f.system} | {s['n']} | {fmt(s['median'], digits)} | "
                     f"{fmt(s['p95'], digits)} | {fmt(s['max'], digits)} | {fmt(s['min'], digits)} |")

    every = [f for c in CONDITIONS for f in figs[c].values()]
    references = [f for f in every if f.system in ("reference", "reference_wine")]
    for f in every:
        row("Probe's own timer lateness at the press (ms): the machine's floor", f, f.probe_late)
    for f in every:
        row("Damage receipt minus server timestamp (ms, 1 ms steps)", f, f.onset_lag)
    for f in every:
        mean = statistics.mean(f.rt_error) if f.rt_error else math.nan
        lines.append(f"| RT error mean (ms) | {f.condition} | {f.system} | {len(f.rt_error)} | mean {fmt(mean)} | | | |")
    split = [f for f in references if f.clock_shared()]
    for f in split:
        row("Reference: the probe's press → its press clock (ms)", f, f.press_handover)
    for f in split:
        row("Reference: its onset clock, after paint and flush → the trial's pixels (ms)", f, f.onset_gap)
    for f in references:
        row("Reference's trial run: first trial → end pixels (ms)", f, f.blocks["reference"], 1)
    for f in every:
        reference = f.system in ("reference", "reference_wine")
        row("Peak resident memory, VmHWM (MiB)" if reference else "Peak resident memory, getrusage (MiB)",
            f, f.hwm_mb if reference else f.maxrss_mb, 1)
    return lines


def build_quiet(figs):
    """One line per run in the order they ran: how busy the machine was and how late the probe."""
    lines = ["| Run | CPU use, whole machine (% of all cores) | of it not the probe, the system or Xvfb | "
             "stolen by the host (%) | probe lateness median (ms) | p95 | max | trials |",
             "|---|--:|--:|--:|--:|--:|--:|--:|"]
    runs = [r for c in CONDITIONS for f in figs[c].values() for r in f.runs]

    def order(r):
        parts = r[0].split("-")
        system = parts[1] if len(parts) == 3 else "program"
        return CONDITIONS.index(parts[0]), int(parts[-1]), SYSTEMS.index(system)

    for name, busy, others, stolen, late, trials in sorted(runs, key=order):
        s = stats(late)
        lines.append(f"| {name} | {fmt(busy, 1)} | {fmt(others, 1)} | {fmt(stolen)} | {fmt(s['median'])} | "
                     f"{fmt(s['p95'])} | {fmt(s['max'])} | {trials} |")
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
    if isinstance(obj, float):
        return None if math.isnan(obj) else round(obj, 3)
    return obj


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", help="the directory with one sub-directory per run (idle-program-1, idle-reference-1, ...)")
    ap.add_argument("--markdown", help="write the tables to this file")
    ap.add_argument("--command", default="bench/run")
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--qt", default="")
    ap.add_argument("--wall", type=int, help="the whole command's wall time in seconds")
    ap.add_argument("--commit", help="the checkout's state when the run began (default: now)")
    args = ap.parse_args()

    figs = {}
    for cond in CONDITIONS:
        figs[cond] = {}
        for system in SYSTEMS:
            f = Figures(cond, system)
            for d in run_dirs(args.out, cond, system):
                f.add_run(d)
            if f.runs or system not in WINE_SYSTEMS:
                figs[cond][system] = f

    summary = {cond: {system: f.summary() for system, f in figs[cond].items()} for cond in CONDITIONS}
    tables, verdicts = build_tables(summary)
    details = build_details(figs)
    quiet = build_quiet(figs)
    print("\n".join(tables))
    print()
    print(DIFFERENCE_NOTE)
    print(BLOCK_NOTE)
    print()
    print("\n".join(details))
    print()
    print("\n".join(quiet))
    notes = []
    for cond in CONDITIONS:
        for system, f in figs[cond].items():
            notes.append(f"- {cond}, {system}: {f.trials} trials paired with results-file rows in {len(f.runs)} run{'s' if len(f.runs) != 1 else ''}; "
                         f"{f.faulted_trials} of them saw a major page fault in the {system} or the X server"
                         + (f"; start-ups {', '.join(fmt(v, 1) for v in f.startup)} ms." if f.startup else "."))
            if not f.rt_priority:
                notes.append(f"- {cond}, {system}: the probe ran without real-time priority, so its own delays are in the figures.")
            for p in f.problems:
                notes.append(f"- {cond}, {system}: {p}")
            if f.press_handover and not f.clock_shared():
                notes.append(f"- {cond}, {system}: its clock's origin is not the probe's (press clock minus the probe's "
                             f"press, median {fmt(statistics.median(f.press_handover), 0)} ms), so its RT error is not split.")
            if system in WINE_SYSTEMS and f.hwm_mb:
                what = "start-up and memory are" if system == "program_wine" else "memory is"
                notes.append(f"- {cond}, {system}: {what} of the Windows process Wine's loader became, with Wine's own "
                             "libraries in it; the wineserver and Wine's desktop process are not counted.")
    before_path = os.path.join(args.out, "busy-before.txt")
    if os.path.exists(before_path):
        with open(before_path) as f:
            notes.append(f"- Before the runs the machine had {f.read().strip()} % of all cores busy (3 s).")
    if args.wall is not None:
        notes.append(f"- The whole command took {args.wall // 60} min {args.wall % 60} s.")
    missed = [f"{name} ({cond})" for name, cond, target, result in verdicts if result not in ("met", "reported")]
    notes.append("- Targets missed: " + ("; ".join(missed) if missed else "none") + ".")
    print()
    print("\n".join(notes))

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
            f.write("How each figure is measured, and what the reference is: [README.md](README.md). "
                    "A figure that depends on the machine is judged against the reference measured in the same run.\n\n")
            f.write("## Targets\n\n")
            f.write("\n".join(tables) + "\n\n")
            f.write(DIFFERENCE_NOTE + "\n\n" + BLOCK_NOTE + "\n\n")
            f.write("## How quiet the machine was\n\n")
            f.write("Runs in the order they ran. CPU use is the whole machine's during the run and the share of "
                    "it that was neither the probe, the program or reference it played, nor Xvfb (in the loaded "
                    "runs that share is mostly the busy loops); stolen is the time a virtual machine's host ran "
                    "something else on its CPUs; the probe's lateness is how late its own real-time timer woke "
                    "for a press, which no program on this machine can do better than.\n\n")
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

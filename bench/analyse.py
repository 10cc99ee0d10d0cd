#!/usr/bin/env python3
"""Pairs what vantrel_probe saw and did with the results files the program wrote, and prints the
timing table (and writes it as Markdown when asked)."""

import argparse
import csv
import datetime
import glob
import math
import os
import platform
import re
import statistics
import subprocess
import sys

NS_PER_MS = 1e6


def percentile(values, p):
    """Nearest rank: the smallest value with at least p % of the values at or below it."""
    s = sorted(values)
    if not s:
        return math.nan
    k = max(1, math.ceil(p / 100.0 * len(s)))
    return s[k - 1]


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


def results_rows(workdir, practice, subid):
    prefix = "PRACTICE-STROOP-" if practice else "STROOP-"
    pattern = os.path.join(workdir, "data-STROOP", glob.escape(prefix + subid + "-") + "*.csv")
    files = sorted(glob.glob(pattern))
    if len(files) != 1:
        raise ValueError(f"expected one file matching {pattern}, found {len(files)}")
    with open(files[0], newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


class Condition:
    def __init__(self, name):
        self.name = name
        self.rt_error = []        # ms, logged minus true
        self.probe_late = []      # ms, how late the probe's own timer woke for a press: the machine's floor
        self.feedback = []        # ms, press to the next trial's pixels
        self.mark = []            # ms, press to the feedback mark's pixels
        self.onset_lag = []       # ms, receipt of the damage event minus the server's own timestamp
        self.blocks = {"practice": [], "scored": []}
        self.startup = []
        self.hwm_mb = []
        self.maxrss_mb = []
        self.faulted_trials = 0
        self.trials = 0
        self.unpaired = 0
        self.mismatch = 0
        self.problems = []
        self.busy = []
        self.rt_priority = True

    def add_run(self, run_dir):
        run = parse_probe(os.path.join(run_dir, "probe.tsv"))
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
                self.problems.append(f"{run_dir}: the program exited with {run['memory']['exit']}")
        busy_path = os.path.join(run_dir, "busy.txt")
        if os.path.exists(busy_path):
            with open(busy_path) as f:
                self.busy.append(float(f.read().strip()))
        for blk in run["blocks"]:
            practice = blk["kind"] == "practice"
            self.blocks[blk["kind"]].append((blk["end"] - blk["first_onset"]) / NS_PER_MS)
            try:
                rows = results_rows(workdir, practice, subid)
            except (OSError, ValueError) as e:
                self.problems.append(str(e))
                continue
            trials = [t for t in run["trials"] if t["block"] == blk["index"]]
            pressed = [t for t in trials if t["press"] > 0]
            # A press that met the block's end is logged only if the program took it first.
            if len(rows) == len(pressed) - 1 and pressed[-1]["next"] == 0 and pressed[-1]["feedback"] == 0:
                pressed = pressed[:-1]
            if len(rows) != len(pressed):
                self.problems.append(f"{run_dir} {blk['kind']}: {len(rows)} rows for {len(pressed)} presses; block left out")
                self.unpaired += len(pressed)
                continue
            for row, t in zip(rows, pressed):
                self.trials += 1
                if row["RESPONSE"] != ("R1" if t["side"] == 0 else "R2"):
                    self.mismatch += 1
                true_rt = (t["press"] - t["onset"]) / NS_PER_MS
                err = float(row["RESP_RT"]) - true_rt
                self.rt_error.append(err)
                self.faulted_trials += t["prog_majflt"] > 0 or t["server_majflt"] > 0
                lag = (t["onset"] // 1000) / 1000.0 % 2**32 - t["server_ms"]
                self.onset_lag.append(lag)
            for t in pressed:
                self.probe_late.append((t["press"] - t["onset"]) / NS_PER_MS - t["delay_ms"])
                if t["next"]:
                    self.feedback.append((t["next"] - t["press"]) / NS_PER_MS)
                if t["feedback"]:
                    self.mark.append((t["feedback"] - t["press"]) / NS_PER_MS)
        if self.mismatch:
            self.problems.append(f"{self.mismatch} rows whose RESPONSE is not the option pressed")


def fmt(v, digits=2):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "–"
    return f"{v:.{digits}f}"


def verdict(ok):
    return "met" if ok else "**not met**"


def summary(values):
    if not values:
        return None
    return {"n": len(values), "median": statistics.median(values), "p95": percentile(values, 95),
            "max": max(values), "min": min(values)}


def build_tables(conds):
    lines = []
    head = "| Figure | Load | n | median | p95 | max | min | Target | Result |"
    lines += [head, "|---|---|--:|--:|--:|--:|--:|---|---|"]

    def row(name, load, s, target, ok, digits=2):
        if s is None:
            lines.append(f"| {name} | {load} | 0 | – | – | – | – | {target} | no data |")
            return
        lines.append(f"| {name} | {load} | {s['n']} | {fmt(s['median'], digits)} | {fmt(s['p95'], digits)} | "
                     f"{fmt(s['max'], digits)} | {fmt(s['min'], digits)} | {target} | {verdict(ok)} |")

    for c in conds:
        s = summary(c.rt_error)
        a = summary([abs(v) for v in c.rt_error])
        if c.name == "idle":
            ok = s is not None and abs(s["median"]) <= 1 and a["p95"] <= 3 and a["max"] <= 5
            target = "median within ±1, \\|p95\\| ≤ 3, \\|max\\| ≤ 5"
        else:
            ok = s is not None and a["p95"] <= 5
            target = "\\|p95\\| ≤ 5"
        row("RT error (ms)", c.name, s, target, ok)
    for c in conds:
        s = summary(c.feedback)
        if c.name == "idle":
            ok = s is not None and s["min"] >= 300 and s["p95"] <= 303
            target = "never < 300, p95 ≤ 303"
        else:
            ok = s is not None and s["min"] >= 300
            target = "never < 300"
        row("Feedback time (ms)", c.name, s, target, ok)
    for c in conds:
        for kind, nominal in (("practice", 30000.0), ("scored", 90000.0)):
            s = summary(c.blocks[kind])
            ok = s is not None and all(abs(v - nominal) <= 20 for v in c.blocks[kind])
            row(f"Block length, {kind} (ms)", c.name, s, f"{nominal:.0f} ± 20", ok, 1)
    for c in conds:
        s = summary(c.startup)
        row("Start-up to login pixels (ms)", c.name, s, "≤ 500", s is not None and s["max"] <= 500, 1)
    for c in conds:
        s = summary(c.hwm_mb)
        row("Peak resident memory, VmHWM (MiB)", c.name, s, "≤ 80", s is not None and s["max"] <= 80, 1)
    return lines


def build_details(conds):
    lines = ["| Detail | Load | n | median | p95 | max | min |", "|---|---|--:|--:|--:|--:|--:|"]

    def row(name, load, values, digits=2):
        s = summary(values)
        if s is None:
            lines.append(f"| {name} | {load} | 0 | – | – | – | – |")
        else:
            lines.append(f"| {name} | {load} | {s['n']} | {fmt(s['median'], digits)} | {fmt(s['p95'], digits)} | "
                         f"{fmt(s['max'], digits)} | {fmt(s['min'], digits)} |")

    for c in conds:
        row("Probe's own timer lateness at the press (ms): the machine's floor", c.name, c.probe_late)
    for c in conds:
        row("Press to feedback mark pixels (ms)", c.name, c.mark)
    for c in conds:
        row("Damage receipt minus server timestamp (ms, 1 ms steps)", c.name, c.onset_lag)
    for c in conds:
        row("Peak resident memory, getrusage (MiB)", c.name, c.maxrss_mb, 1)
    for c in conds:
        row("Whole-machine CPU use during the run (% of all cores)", c.name, c.busy, 1)
    for c in conds:
        sd = statistics.stdev(c.rt_error) if len(c.rt_error) > 1 else math.nan
        mean = statistics.mean(c.rt_error) if c.rt_error else math.nan
        lines.append(f"| RT error mean / SD (ms) | {c.name} | {len(c.rt_error)} | mean {fmt(mean)} | SD {fmt(sd)} | | |")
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
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", help="the directory with one sub-directory per run (idle-1, loaded-1, ...)")
    ap.add_argument("--markdown", help="write the tables to this file")
    ap.add_argument("--command", default="bench/run")
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--qt", default="")
    args = ap.parse_args()

    conds = []
    for name in ("idle", "loaded"):
        c = Condition(name)
        for d in sorted(glob.glob(os.path.join(args.out, name + "-*"))):
            if os.path.exists(os.path.join(d, "probe.tsv")):
                c.add_run(d)
        conds.append(c)

    tables = build_tables(conds)
    details = build_details(conds)
    print("\n".join(tables))
    print()
    print("\n".join(details))
    notes = []
    for c in conds:
        notes.append(f"- {c.name}: {c.trials} trials paired with results-file rows; {c.faulted_trials} of them saw a "
                     f"major page fault in the program or the X server; start-ups {', '.join(fmt(v, 1) for v in c.startup)} ms.")
        if not c.rt_priority:
            notes.append(f"- {c.name}: the probe ran without real-time priority, so its own delays are in the figures.")
        for p in c.problems:
            notes.append(f"- {c.name}: {p}")
    print()
    print("\n".join(notes))

    if args.markdown:
        now = datetime.datetime.now().astimezone()
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write("# Reaction-time fidelity: results\n\n")
            f.write(f"- Date: {now:%Y-%m-%d %H:%M %Z}\n")
            f.write(f"- Machine: {cpu_model()}; {platform.system()} {platform.release()}\n")
            if args.qt:
                f.write(f"- Qt: {args.qt}\n")
            f.write(f"- Program: commit {git_state(args.root)}, Release build\n")
            f.write(f"- Command (from the project root): `{args.command}`\n")
            f.write(f"- Raw data: `{os.path.relpath(args.out, args.root)}`\n\n")
            f.write("How each figure is measured: [README.md](README.md).\n\n")
            f.write("## Targets\n\n")
            f.write("\n".join(tables) + "\n\n")
            f.write("## Details\n\n")
            f.write("\n".join(details) + "\n\n")
            f.write("## Notes\n\n")
            f.write("\n".join(notes) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The steps of each trial from a bench/tail run set: for every run, from probe.tsv (what the probe
did and saw), clocktrace.tsv (the played system's clock reads and X traffic, by thread) and
damage.tsv (every rectangle drawn), the time of each step of the press and of the trial's onset,
what was drawn and written per trial, and the worst trials.

  python3 bench/tail.py bench/work/tail-<date-time> [--worst N]
"""
import argparse
import bisect
import os
import statistics
import sys


def ms(ns):
    return ns / 1e6


def load(run):
    trials = []
    with open(os.path.join(run, "probe.tsv"), encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] == "trial" and int(p[5]) > 0 and int(p[8]) > 0:
                trials.append({"block": int(p[1]), "index": int(p[2]), "onset_px": int(p[3]), "press": int(p[5]),
                               "mark_px": int(p[8]), "next_px": int(p[9]),
                               "run_delay": int(p[12]), "server_run_delay": int(p[14])})
    clocks, xin, xout = [], [], []
    with open(os.path.join(run, "clocktrace.tsv"), encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] == "clock" and len(p) >= 3:
                clocks.append((int(p[1]), int(p[2])))
            elif p[0] in ("xin", "xout") and len(p) >= 4:
                (xin if p[0] == "xin" else xout).append((int(p[1]), int(p[2]), int(p[3])))
    damage = []
    with open(os.path.join(run, "damage.tsv"), encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] == "damage" and len(p) == 7:
                damage.append((int(p[1]), int(p[5]) * int(p[6])))
    return trials, clocks, xin, xout, damage


def first_after(events, t, pred=lambda e: True):
    i = bisect.bisect_left(events, (t,))
    for e in events[i:]:
        if pred(e):
            return e
    return None


def last_before(events, t, pred=lambda e: True):
    i = bisect.bisect_left(events, (t,))
    for e in reversed(events[:i]):
        if pred(e):
            return e
    return None


def steps(run):
    trials, clocks, xin, xout, damage = load(run)
    main = clocks[0][1] if clocks else None
    clock_times = [c[0] for c in clocks]
    rows = []
    for tr in trials:
        press = tr["press"]
        # The onset: the played system's last clock read before the press (the program reads it
        # before painting the trial, the reference after).
        onset_clock = last_before(clocks, press)
        handler = first_after(clocks, press)
        if onset_clock is None or handler is None or handler[0] > tr["mark_px"]:
            continue
        arrive = first_after(xin, press, lambda e: e[2] != main)
        flush = first_after(xout, handler[0], lambda e: e[2] == main)
        start = arrive[0] if arrive and arrive[0] < handler[0] else press
        # Requests the main thread sent between the press's arrival and the clock read: each
        # waited for the X server's reply (read by Qt's X thread) before the handler went on.
        before = [e for e in xout if start <= e[0] < handler[0] and e[2] == main]
        # How long those requests waited for their replies (the X thread's next read).
        waited = 0
        for e in before:
            reply = first_after(xin, e[0] + 1)
            if reply and reply[0] < handler[0]:
                waited += reply[0] - e[0]
        onset_flush = last_before(xout, tr["onset_px"], lambda e: e[2] == main)
        # What the press drew and wrote: up to the next trial's clock read (or 300 ms after the mark).
        nxt = first_after(clocks, tr["mark_px"])
        end = nxt[0] if nxt else tr["mark_px"] + 300_000_000
        if tr["next_px"] > 0:
            end = min(end, tr["next_px"] - 1_000_000)  # the reference reads its clock after painting
        area = sum(a for t, a in damage if handler[0] <= t < end)
        written = sum(b for t, b, tid in xout if tid == main and handler[0] <= t < end)
        prev_end = last_before(clocks, onset_clock[0])
        onset_area = sum(a for t, a in damage if onset_clock[0] - 5_000_000 <= t < press) if prev_end else None
        rows.append({
            "trial": tr["index"],
            "rt_error": ms((handler[0] - onset_clock[0]) - (press - tr["onset_px"])),
            "press_to_mark": ms(tr["mark_px"] - press),
            "to_x_thread": ms(arrive[0] - press) if arrive and arrive[0] < handler[0] else None,
            "to_handler": ms(handler[0] - (arrive[0] if arrive and arrive[0] < handler[0] else press)),
            "x_writes_before_clock": len(before),
            "x_replies_waited": ms(waited),
            "handler_to_flush": ms(flush[0] - handler[0]) if flush else None,
            "flush_to_pixels": ms(tr["mark_px"] - flush[0]) if flush else None,
            "onset_clock_to_pixels": ms(tr["onset_px"] - onset_clock[0]),
            "onset_flush_to_pixels": ms(tr["onset_px"] - onset_flush[0]) if onset_flush else None,
            "press_area_kpx": area / 1000,
            "press_bytes": written,
            "onset_area_kpx": onset_area / 1000 if onset_area is not None else None,
            "run_delay": ms(tr["run_delay"]),
            "server_run_delay": ms(tr["server_run_delay"]),
        })
    return rows


COLUMNS = [("trial", "trial", "{:d}"), ("rt_error", "RT err", "{:.1f}"), ("press_to_mark", "press→mark", "{:.1f}"),
           ("to_x_thread", "press→X thread read", "{:.1f}"), ("to_handler", "→handler clock", "{:.1f}"),
           ("x_writes_before_clock", "X writes before clock", "{:.0f}"),
           ("x_replies_waited", "waited for X replies", "{:.1f}"),
           ("handler_to_flush", "handler→flush", "{:.1f}"), ("flush_to_pixels", "flush→mark px", "{:.1f}"),
           ("onset_clock_to_pixels", "onset clock→px", "{:.1f}"), ("press_area_kpx", "press drew kpx", "{:.0f}"),
           ("press_bytes", "press X bytes", "{:.0f}"), ("onset_area_kpx", "onset drew kpx", "{:.0f}"),
           ("run_delay", "run-queue wait", "{:.1f}"), ("server_run_delay", "X server wait", "{:.1f}")]


def fmt(v, f):
    return "–" if v is None else f.format(v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--worst", type=int, default=3)
    a = ap.parse_args()
    runs = sorted(d for d in os.listdir(a.dir) if os.path.isfile(os.path.join(a.dir, d, "damage.tsv")))
    runs.sort(key=lambda d: os.path.getmtime(os.path.join(a.dir, d, "probe.tsv")))
    print("| run | " + " | ".join(c[1] for c in COLUMNS) + " |")
    print("|---|" + "--:|" * len(COLUMNS))
    for run in runs:
        try:
            rows = steps(os.path.join(a.dir, run))
        except (OSError, ValueError) as e:
            print(f"{run}: {e}", file=sys.stderr)
            continue
        if not rows:
            continue
        for what, pick in (("median", lambda v: statistics.median(v)),
                           ("p95", lambda v: sorted(v)[max(0, -(-95 * len(v) // 100) - 1)])):
            row = {}
            for k, _, _ in COLUMNS[1:]:
                vals = [r[k] for r in rows if r[k] is not None]
                row[k] = pick(vals) if vals else None
            print(f"| {run} {what} (n={len(rows)}) | | " + " | ".join(fmt(row[k], f) for k, _, f in COLUMNS[1:]) + " |")
        worst = sorted(rows, key=lambda r: max(r["rt_error"], r["press_to_mark"]), reverse=True)[:a.worst]
        for r in worst:
            print(f"| {run} | " + " | ".join(fmt(r[k], f) for k, _, f in COLUMNS) + " |")


if __name__ == "__main__":
    main()

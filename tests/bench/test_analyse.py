#!/usr/bin/env python3
"""The benchmark's verdict (bench/analyse.py) on small run sets written here: what the probe, the
clock trace and the played systems would have left behind, with one fault each. No real run and no
clock: every time in these folders is made up."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import analyse  # noqa: E402

MS = 1_000_000
SEC = 1000 * MS


def write_run(out, load, system, n, scale="1", blocks=None, trials=12, rt_error=1.0, mark=1.0, feedback=300.0,
              paint=0.5, exit_code=0, finished=True, extra_row=None, clock_blocks=None, clock_ms=None,
              startup_ms=100.0, rss_mib=40.0, reply_ms=2.0, others=2.0, asked=None, run_json=True, old=False,
              cut_short=False, bad_rt=False):
    """One run folder as bench/run leaves it. blocks: (task, kind) played, in order; rt_error, mark
    and paint may be a number or {task: number}; reply_ms the X server's slowest reply to the
    pinger in every trial (idle above 20 marks a trial disturbed); others the CPU share of other
    users (idle above 12.5 marks the run disturbed); extra_row: a block given one results row more
    than it had presses; clock_blocks: how many block clocks the trace holds."""
    reference = system.startswith("reference")
    if blocks is None:
        blocks = [("STROOP", "reference"), ("FLANKER", "reference"), ("SIMON", "reference")] if reference \
            else [("STROOP", "practice")]
    name = f"{load}-{system}-{n}" if scale == "1" else f"{load}-{system}-s{scale}-{n}"
    d = os.path.join(out, name)
    work = os.path.join(d, "work")
    os.makedirs(work)
    if run_json:
        info = {"load": load, "system": system, "scale": scale, "n": n}
        if asked is not None:
            info["blocks"] = asked
        with open(os.path.join(d, "run.json"), "w") as f:
            json.dump(info, f)
    with open(os.path.join(d, "busy.txt"), "w") as f:
        f.write(f"20.0 {others} 0.10\n")

    def per_task(v, task):
        return v[task] if isinstance(v, dict) else v

    sid = f"{load[0]}{n}"
    lines = [f"meta\tseed\t{n}", "meta\trt_priority\t1", f"meta\tid\t{sid}"]
    t = 1000 * SEC + n * 1000 * SEC
    if not reference:
        lines.append(f"startup\t{t}\t{t + int(startup_ms * MS)}")
    ref_rows = []
    clock = [f"create\t{t}\t10\t0", f"create\t{t}\t11\t1"]
    for index, (task, kind) in enumerate(blocks):
        start = t + 5 * SEC
        first = start + 3 * SEC
        rows = []
        onset = first
        for k in range(trials):
            delay = 400.0 + 10 * k
            press = onset + int(delay * MS) + 100_000  # the probe woke 0.1 ms late
            err = per_task(rt_error, task) + 0.1 * (k % 3)  # a spread, so that there is an SD
            fb = press + int(per_task(mark, task) * MS) if mark is not None else 0
            nxt = press + int(feedback * MS)
            server_ms = int(onset / MS) % 2**32 - 1
            lines.append("\t".join(str(x) for x in (
                "trial", index, k, onset, server_ms, press, k % 2, f"{delay:.3f}", fb, nxt, 200_000,
                0, 50_000, 0, 50_000, 1 * MS, int(reply_ms * MS), 0)))
            resp_rt = (press - onset) / MS + err
            rows.append({"RESPONSE": "R1" if k % 2 == 0 else "R2", "RESP_RT": f"{resp_rt:.3f}",
                         "ONSET_NS": onset - 100_000, "PRESS_NS": press + 200_000, "TASK": task,
                         "PAINT_NS": int(per_task(paint, task) * MS)})
            onset = nxt
        end = onset + 5 * MS
        lines.append(f"block\t{index}\t{kind}\t{start}\t{first}\t{end}" + ("" if old else f"\t{task}"))
        if extra_row == (task, kind):
            rows.append(dict(rows[-1]))
        if reference:
            ref_rows += [dict(r, TRIAL=i + len(ref_rows)) for i, r in enumerate(rows)]
        else:
            folder = os.path.join(work, f"data-{task}")
            os.makedirs(folder, exist_ok=True)
            prefix = "PRACTICE-" if kind == "practice" else ""
            with open(os.path.join(folder, f"{prefix}{task}-{sid}-120000.csv"), "w") as f:
                f.write("SUBID,RESPONSE,RESP_RT\n")
                f.writelines(f"{sid},{r['RESPONSE']},{'n/a' if bad_rt else r['RESP_RT']}\n" for r in rows)
            length = (30 if kind == "practice" else 90) * SEC
            armed = first - 2 * MS
            if clock_blocks is None or index < clock_blocks:
                clock.append(f"arm\t{armed}\t10\t{SEC}\t{SEC}")
                seconds = length // SEC
                for s in range(1, seconds + 1):
                    tick = armed + s * SEC + 200_000
                    last = clock_ms.get((task, kind)) if isinstance(clock_ms, dict) else clock_ms
                    if s == seconds and last is not None:
                        tick = armed + int(last * MS)
                    clock.append(f"tick\t{tick}\t10\t1")
                clock.append(f"arm\t{armed + length + MS}\t10\t0\t0")
                clock.append(f"fsync\t{armed + length + 2 * MS}\t12")
        t = end + 10 * SEC
    if cut_short:
        lines.append("trial\t0\t99\t12")
    if finished:
        lines.append(f"memory\t{int(rss_mib * 1024)}\t{int(rss_mib * 1024)}\t{exit_code}\t0")
    with open(os.path.join(d, "probe.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if reference:
        with open(os.path.join(work, "reference.csv"), "w") as f:
            columns = ["TRIAL", "RESPONSE", "RESP_RT", "ONSET_NS", "PRESS_NS"] + ([] if old else ["TASK", "PAINT_NS"])
            f.write(",".join(columns) + "\n")
            f.writelines(",".join(str(r[c]) for c in columns) + "\n" for r in ref_rows)
    else:
        with open(os.path.join(d, "clocktrace.tsv"), "w") as f:
            f.write("\n".join(clock) + "\n")
    return d


BATTERY = [(task, kind) for task in ("STROOP", "FLANKER", "SIMON") for kind in ("practice", "scored")]


def good_set(out, runs=2, loads=("idle", "loaded"), scales=("1",), program=None, reference=None, skip=()):
    """Program and reference taking turns, every load and scaling; program/reference: changes to
    write_run's arguments for every run of that system, or {(load, system, scale, n): changes}."""
    for load in loads:
        for scale in scales:
            for n in range(1, runs + 1):
                for system, changes in (("program", program), ("reference", reference)):
                    if (load, system, scale, n) in skip:
                        continue
                    kw = {"blocks": BATTERY, "asked": 6} if system == "program" else {}
                    if changes and all(isinstance(k, tuple) for k in changes):
                        kw.update(changes.get((load, system, scale, n), {}))
                    elif changes:
                        kw.update(changes)
                    write_run(out, load, system, n, scale, **kw)


class Verdict(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.out = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def judge(self, blocks=None):
        self.runs, self.parts, self.headlines, self.results, verdict = analyse.analyse(self.out, blocks)
        return verdict

    def result(self, part, figure_key, load="idle", system="program"):
        name = next(f[1] for f in analyse.FIGURES if f[0] == figure_key)
        found = [res for p, n, c, s, t, res in self.results if (p, n, c, s) == (part, name, load, system)]
        self.assertEqual(len(found), 1, (part, figure_key, load, system))
        return found[0]

    def problems(self):
        return [p for r in self.runs if r.kind == "program" for p in r.problems]

    def test_a_good_set_is_met(self):
        good_set(self.out, scales=("1", "1.5"))
        self.assertEqual(self.judge(), "met", self.results)
        self.assertEqual(self.problems(), [])
        self.assertEqual([p["name"] for p in self.parts], ["headline", "STROOP", "FLANKER", "SIMON", "scale 1.5"])
        for part in ("headline", "STROOP", "FLANKER", "SIMON", "scale 1.5"):
            for key in ("rt_error", "press_to_mark", "feedback", "block_clock_30", "block_clock_90"):
                self.assertEqual(self.result(part, key), "met", (part, key))
        self.assertEqual(self.result("headline", "rt_error", "loaded"), "met")
        self.assertEqual(self.result("headline", "startup"), "met")
        # The headline is the runs at 100 % over every task: 6 blocks of 12 trials a run.
        rt = self.headlines["headline"]["idle"]["program"]["rt_error"]
        self.assertEqual((rt["runs"], rt["n"]), (2, 2 * 6 * 12))
        self.assertEqual(self.headlines["FLANKER"]["idle"]["program"]["rt_error"]["n"], 2 * 2 * 12)
        self.assertAlmostEqual(self.headlines["headline"]["idle"]["reference"]["paint"]["median"], 0.5)

    def test_summary_json_has_the_parts(self):
        good_set(self.out, runs=1, scales=("1", "1.5"))
        done = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "analyse.py"), self.out],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip().splitlines()[-1], os.path.join(self.out, "summary.json"))
        with open(os.path.join(self.out, "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual(summary["verdict"], "met")
        self.assertEqual(sorted(summary["by_task"]), ["FLANKER", "SIMON", "STROOP"])
        self.assertEqual(list(summary["by_scale"]), ["1.5"])
        for part in [summary] + list(summary["by_task"].values()) + list(summary["by_scale"].values()):
            for system in ("program", "reference"):
                for key in ("rt_error", "press_to_mark", "feedback"):
                    self.assertIsNotNone(part["idle"][system][key]["median"], (system, key))
            self.assertIsNotNone(part["idle"]["reference"]["paint"]["median"])
            self.assertNotIn("paint", part["idle"]["program"])
        self.assertEqual({t["part"] for t in summary["targets"]}, {"headline", "STROOP", "FLANKER", "SIMON", "scale 1.5"})

    def test_a_failed_program_run_is_not_met(self):
        # One of two idle program runs fails; every figure of the other is good.
        cases = [
            ("exit code", {"exit_code": 1}, "exited with 1"),
            ("probe did not finish", {"finished": False}, "the probe did not finish"),
            ("rows not matching presses", {"extra_row": ("FLANKER", "scored")}, "13 rows for 12 presses"),
            ("clock trace's blocks", {"clock_blocks": 5}, "5 block clocks for 6 blocks"),
            ("no trial seen", {"blocks": [], "trials": 0}, "saw no trial"),
            ("asked block not played", {"blocks": BATTERY[:4]}, "SIMON practice block was asked for and not played"),
            ("a record cut short", {"cut_short": True}, "cut short or unreadable"),
            ("an unreadable results row", {"bad_rt": True}, "a results row that cannot be read"),
            ("next trial before the program's 300 ms", {"feedback": 2.0}, "feedback on screen median 2.00 ms"),
            ("logged RT shorter than the true one", {"rt_error": -300.0}, "shorter than the participant's"),
        ]
        for what, changes, problem in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as out:
                self.out = out
                good_set(out, program={("idle", "program", "1", 2): changes})
                self.assertEqual(self.judge(), "not met")
                self.assertTrue(any(problem in p for p in self.problems()), self.problems())
                failed = next(r for r in self.runs if r.name == "idle-program-2")
                self.assertFalse(failed.disturbed)  # a failure is never taken for a disturbed machine
                text = analyse.verdict_text("not met", self.results, self.runs)
                self.assertIn(problem, text)

    def test_a_scored_block_asked_for_and_not_played_is_not_met(self):
        # Every program run played the practice block only, and said it was asked for two: by its
        # run.json, or by the command line where run.json does not say.
        write_run(self.out, "idle", "program", 1, asked=2)
        write_run(self.out, "idle", "reference", 1)
        self.assertEqual(self.judge(), "not met")
        self.assertIn("the STROOP scored block was asked for and not played", self.problems())
        self.assertEqual(self.result("headline", "block_clock_90"), "no data")
        with tempfile.TemporaryDirectory() as out:
            self.out = out
            write_run(out, "idle", "program", 1)
            write_run(out, "idle", "reference", 1)
            self.assertEqual(self.judge(blocks=2), "not met")
            # A short run set asked for the practice block only.
            self.assertEqual(self.judge(blocks=1), "met", self.results)
            self.assertEqual(self.result("headline", "block_clock_90"), "not played")

    def test_a_figure_with_a_target_without_data_is_not_met(self):
        # The probe never saw a mark: press → mark has no value in any run.
        good_set(self.out, program={"mark": None})
        self.assertEqual(self.judge(), "not met")
        self.assertEqual(self.result("headline", "press_to_mark"), "no data")
        self.assertEqual(self.result("SIMON", "press_to_mark"), "no data")

    def test_absolute_targets_are_judged_when_every_reference_is_disturbed(self):
        busy = {"others": 40.0}
        for changes in ({"startup_ms": 450.0}, {"rss_mib": 75.0}, {"clock_ms": 30_009.0}, {"clock_ms": 29_997.5}):
            with self.subTest(changes), tempfile.TemporaryDirectory() as out:
                self.out = out
                good_set(out, loads=("idle",), program=changes, reference=busy)
                self.assertTrue(all(r.disturbed for r in self.judge_runs() if r.kind == "reference"))
                self.assertEqual(self.judge(), "not met")
                key = {"startup_ms": "startup", "rss_mib": "peak_rss_mib", "clock_ms": "block_clock_30"}[next(iter(changes))]
                self.assertEqual(self.result("headline", key), "not met")
                self.assertEqual(self.result("headline", "rt_error"), "no verdict")
        # A good program beside disturbed references: its own targets met, the rest not judged.
        with tempfile.TemporaryDirectory() as out:
            self.out = out
            good_set(out, loads=("idle",), reference=busy)
            self.assertEqual(self.judge(), "no verdict")
            self.assertEqual(self.result("headline", "startup"), "met")

    def judge_runs(self):
        self.judge()
        return self.runs

    def test_a_program_cannot_leave_its_own_runs_out(self):
        # Its own runs' signals look disturbed (the pinger's replies wait behind its repaints), the
        # references beside them are quiet: its runs count, and its RT error misses.
        good_set(self.out, loads=("idle",), program={"reply_ms": 40.0, "rt_error": 5.0})
        self.assertEqual(self.judge(), "not met")
        progs = [r for r in self.runs if r.kind == "program"]
        self.assertTrue(all(r.signal_reasons and not r.disturbed and r.counted for r in progs))
        self.assertEqual(self.result("headline", "rt_error"), "not met")
        # The same runs, with a disturbed reference run beside each: the machine was disturbed.
        with tempfile.TemporaryDirectory() as out:
            self.out = out
            good_set(out, loads=("idle",), program={"reply_ms": 40.0, "rt_error": 5.0},
                     reference={("idle", "reference", "1", 1): {"others": 40.0}})
            self.judge()
            left = {r.name for r in self.runs if r.disturbed}
            # Program run 2 sits between reference runs 1 (disturbed) and 2 (quiet).
            self.assertEqual(left, {"idle-reference-1", "idle-program-1", "idle-program-2"})
            self.assertEqual(self.result("headline", "rt_error"), "no verdict")

    def test_what_no_stall_can_make_fails_a_disturbed_run(self):
        # A program that repaints without pause: the probe takes a repaint for the next trial at
        # once. Its own signals and the references beside it are all disturbed (a busy machine),
        # so its runs are left out, and still the verdict cannot be "no verdict".
        good_set(self.out, loads=("idle",), program={"reply_ms": 40.0, "feedback": 1.0, "rt_error": -300.0},
                 reference={"others": 40.0})
        self.assertEqual(self.judge(), "not met")
        self.assertTrue(all(r.disturbed for r in self.runs))
        self.assertEqual(self.result("headline", "rt_error"), "no verdict")

    def test_parts_are_judged_over_their_own_reference(self):
        cases = [
            # (what, program changes, reference changes, part that misses or None)
            ("one task's RT error", {"rt_error": {"STROOP": 1.0, "FLANKER": 3.5, "SIMON": 1.0}}, {}, "FLANKER"),
            ("one task's mark", {"mark": {"STROOP": 1.0, "FLANKER": 1.0, "SIMON": 2.0}}, {}, "SIMON"),
            ("a task whose reference is slower", {"rt_error": {"STROOP": 1.0, "FLANKER": 1.0, "SIMON": 3.0}},
             {"rt_error": {"STROOP": 1.0, "FLANKER": 1.0, "SIMON": 2.5}}, None),
            # The margin is the larger of 1.0 ms and the reference's paint + 0.3 ms.
            ("paint allows more", {"rt_error": 3.2}, {"rt_error": 1.0, "paint": 2.0}, None),
            ("paint allows no more", {"rt_error": 3.4}, {"rt_error": 1.0, "paint": 2.0}, "headline"),
            ("a small paint leaves 1.0", {"rt_error": 2.2}, {"rt_error": 1.0, "paint": 0.2}, "headline"),
        ]
        for what, program, reference, missed in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as out:
                self.out = out
                good_set(out, loads=("idle",), program=program, reference=reference)
                self.assertEqual(self.judge(), "met" if missed is None else "not met", self.results)
                if missed:
                    self.assertIn(missed, {p for p, n, c, s, t, res in self.results if res == "not met"})
        # At 150 %: the scaled runs are judged against the scaled reference runs.
        with tempfile.TemporaryDirectory() as out:
            self.out = out
            scaled = {("idle", "program", "1.5", n): {"rt_error": 2.5} for n in (1, 2)}
            good_set(out, loads=("idle",), scales=("1", "1.5"), program=scaled)
            self.assertEqual(self.judge(), "not met")
            self.assertEqual(self.result("scale 1.5", "rt_error"), "not met")
            self.assertEqual(self.result("headline", "rt_error"), "met")
            self.assertEqual(self.result("STROOP", "rt_error"), "met")
            # Memory's limit is the one at 100 %; at 150 % it is reported.
            self.assertEqual(self.result("scale 1.5", "peak_rss_mib"), "reported")

    def test_every_block_clock_is_judged(self):
        # One block of one run is 3 ms long; the medians over the runs would hide it.
        good_set(self.out, runs=3, loads=("idle",),
                 program={("idle", "program", "1", 2): {"clock_ms": {("FLANKER", "practice"): 30_003.0}}})
        self.assertEqual(self.judge(), "not met")
        self.assertEqual(self.result("headline", "block_clock_30"), "not met")
        self.assertEqual(self.result("FLANKER", "block_clock_30"), "not met")
        self.assertEqual(self.result("STROOP", "block_clock_30"), "met")
        self.assertEqual(self.result("FLANKER", "block_clock_90"), "met")

    def test_a_scaling_the_program_did_not_play_is_not_met(self):
        good_set(self.out, loads=("idle",), scales=("1", "1.5"),
                 skip={("idle", "program", "1.5", 1), ("idle", "program", "1.5", 2)})
        self.assertEqual(self.judge(), "not met")
        self.assertEqual(self.result("scale 1.5", "rt_error"), "no data")

    def test_an_older_run_set_is_read(self):
        # Folder names only, blocks without a task, reference.csv without TASK and PAINT_NS.
        for n in (1, 2):
            write_run(self.out, "idle", "program", n, blocks=[("STROOP", "practice"), ("STROOP", "scored")],
                      run_json=False, old=True)
            write_run(self.out, "idle", "reference", n, blocks=[("STROOP", "reference")], run_json=False, old=True)
        self.assertEqual(self.judge(), "met", self.results)
        self.assertEqual([p["name"] for p in self.parts], ["headline", "STROOP"])
        self.assertEqual(self.headlines["headline"]["idle"]["reference"]["paint"]["n"], 0)
        self.assertEqual(self.result("headline", "block_clock_90"), "met")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""scripts/deps for a user without root or sudo: it installs nothing and prints commands that
install exactly what its lists ask for, the lean packages without their recommends.

Runs a copy of the script beside made-up lists, as the user nobody when started as root, with a
PATH that has no sudo and an apt-get that only records being called.

usage: deps_hint.py SOURCE_DIR"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ABSENT = ["vantrel-absent-one", "vantrel-absent-two", "vantrel-absent-lean", "vantrel-absent-lean2"]
TOOLS = ["bash", "env", "dirname", "dpkg-query", "grep", "id", "cat"]


def installed_package():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "bash"], capture_output=True, text=True).stdout
    if "install ok installed" not in out:
        sys.exit("FAIL: dpkg-query does not know bash as installed")
    return "bash"


def installs(command):
    """{'plain': [...], 'lean': [...]} from the printed `su -c '...'` line; None when other words
    stand in it."""
    found = {"plain": [], "lean": []}
    for step in command.split("&&"):
        words = shlex.split(step)
        if words == ["apt-get", "update"]:
            continue
        if words[:3] != ["apt-get", "install", "-y"]:
            return None
        if words[3:4] == ["--no-install-recommends"]:
            found["lean"].append(words[4:])
        else:
            found["plain"].append(words[3:])
    return found


def main(src):
    tmp = tempfile.mkdtemp(prefix="vantrel-deps-")
    os.chmod(tmp, 0o755)
    scripts = os.path.join(tmp, "scripts")
    os.makedirs(scripts)
    shutil.copy2(os.path.join(src, "scripts", "deps"), scripts)
    have = installed_package()
    lists = {
        "plain": f"# packages with their recommends\n{ABSENT[0]}\n\n{have}\n{ABSENT[1]}\n",
        "mixed": f"{ABSENT[1]}\n--no-install-recommends\n{ABSENT[2]}\n{have}\n{ABSENT[3]}\n",
        "lean": f"# only lean ones\n--no-install-recommends\n{ABSENT[2]}\n",
        "present": f"{have}\n--no-install-recommends\n{have}\n",
    }
    for name, text in lists.items():
        with open(os.path.join(scripts, f"packages-{name}.txt"), "w") as f:
            f.write(text)

    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir)
    for tool in TOOLS:
        path = shutil.which(tool)
        if path is None:
            sys.exit(f"FAIL: {tool} not found")
        os.symlink(path, os.path.join(bin_dir, tool))
    called = os.path.join(tmp, "apt-get-called")
    with open(os.path.join(bin_dir, "apt-get"), "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >>{shlex.quote(called)}\nexit 1\n")
    os.chmod(os.path.join(bin_dir, "apt-get"), 0o755)
    for d in (tmp, scripts, bin_dir):
        os.chmod(d, 0o755)

    as_user = []
    if os.geteuid() == 0:
        as_user = [shutil.which("runuser") or "/usr/sbin/runuser", "-u", "nobody", "--"]
    env = {"PATH": bin_dir, "LC_ALL": "C.UTF-8", "HOME": tmp}

    # (lists, exit code, the packages of the plain install, of the lean one)
    cases = [
        (["plain"], 1, [ABSENT[0], ABSENT[1]], None),
        (["lean"], 1, None, [ABSENT[2]]),
        (["plain", "mixed"], 1, [ABSENT[0], ABSENT[1], ABSENT[1]], [ABSENT[2], ABSENT[3]]),
        (["present"], 0, None, None),
    ]
    failures = []
    try:
        for names, code, plain, lean in cases:
            what = "lists " + " ".join(names)
            r = subprocess.run(as_user + [os.path.join(scripts, "deps"), *names], env=env, capture_output=True,
                               text=True, timeout=60)
            if r.returncode != code:
                failures.append(f"{what}: exit code {r.returncode}, want {code}; said {r.stderr.strip()!r}")
                continue
            if code == 0:
                if r.stderr.strip() or r.stdout.strip():
                    failures.append(f"{what}: nothing is missing, yet it said {(r.stdout + r.stderr).strip()!r}")
                continue
            m = re.search(r"su -c '([^']*)'", r.stderr)
            if not m:
                failures.append(f"{what}: no su -c '...' command in {r.stderr.strip()!r}")
                continue
            got = installs(m.group(1))
            want = {"plain": [plain] if plain else [], "lean": [lean] if lean else []}
            # The same package in two lists may be named twice; apt-get takes that.
            norm = (lambda d: {k: [sorted(set(v)) for v in vs] for k, vs in d.items()})
            if got is None or norm(got) != norm(want):
                failures.append(f"{what}: printed {m.group(1)!r}, want one plain install of {plain} and one "
                                f"lean install of {lean} (each only when it has packages)")
            if have in m.group(1).split():
                failures.append(f"{what}: names the installed package {have}: {m.group(1)!r}")
        if os.path.exists(called):
            with open(called) as f:
                failures.append(f"apt-get was run without root: {f.read().strip()!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print(f"PASS: scripts/deps without root or sudo, {len(cases)} sets of lists")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(os.path.abspath(sys.argv[1])))

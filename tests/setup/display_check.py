#!/usr/bin/env python3
"""scripts/display-check against the displays a user can have: none, a Wayland socket that is
missing, a stale file in its place, a Wayland session without XWayland, an X display that is not
there, a host that cannot be resolved, a port that accepts and never answers, an X server that
refuses the authorisation, and working X servers. And scripts/run stops on a dead display before
it builds anything.

usage: display_check.py SOURCE_DIR"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

CLEARED = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY", "XDG_SESSION_TYPE",
           "QT_QPA_PLATFORM")


def start_xvfb(extra, log):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                             *extra], pass_fds=(w,), stdout=log, stderr=log)
    os.close(w)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([r], [], [], left)[0] or not (chunk := os.read(r, 32)):
            proc.kill()
            sys.exit("FAIL: Xvfb reported no display number")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def unused_display():
    """A display number with neither a local socket nor a listener on its TCP port."""
    for n in range(150, 400):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 6000 + n))
            except OSError:
                continue
        return n
    sys.exit("FAIL: no free display number")


def main(src):
    check = os.path.join(src, "scripts", "display-check")
    tmp = tempfile.mkdtemp(prefix="vantrel-display-")
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    live = os.path.join(runtime, "wayland-1")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(live)
    listener.listen()
    with open(os.path.join(runtime, "wayland-2"), "w"):
        pass  # left behind by a compositor that is gone, but no socket

    # Accepts the connection and never says a word, as a firewall's black hole or a hung server.
    silent_n = unused_display()
    silent = socket.socket()
    silent.bind(("127.0.0.1", 6000 + silent_n))
    silent.listen()

    log = open(os.path.join(tmp, "xvfb.log"), "wb")
    x_open, d_open = start_xvfb([], log)
    cookie = os.path.join(tmp, "xauth")
    servers = [x_open]
    try:
        # The server takes every cookie in its file whatever display it names; clients look theirs up
        # by display, known only once the server has started.
        key = os.urandom(16).hex()
        subprocess.run(["xauth", "-f", cookie, "add", ":0", ".", key], check=True, capture_output=True)
        x_auth, d_auth = start_xvfb(["-auth", cookie], log)
        servers.append(x_auth)
        subprocess.run(["xauth", "-f", cookie, "add", d_auth, ".", key], check=True, capture_output=True)
        # That cookie is the server's; this one's cookie is another.
        wrong = os.path.join(tmp, "xauth-wrong")
        subprocess.run(["xauth", "-f", wrong, "add", d_auth, ".", os.urandom(16).hex()], check=True,
                       capture_output=True)
        dead = f":{unused_display()}"

        # (what, environment, exit code, words the message must hold)
        cases = [
            ("nothing set", {}, 2, ["DISPLAY is empty", "xvfb-run"]),
            ("Wayland name without its socket", {"WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": runtime}, 2,
             ["wayland-9", "names no Wayland socket"]),
            ("Wayland name without XDG_RUNTIME_DIR", {"WAYLAND_DISPLAY": "wayland-1"}, 2,
             ["names no Wayland socket"]),
            ("a plain file where the socket was", {"WAYLAND_DISPLAY": "wayland-2", "XDG_RUNTIME_DIR": runtime}, 2,
             ["names no Wayland socket"]),
            ("Wayland socket, no XWayland", {"WAYLAND_DISPLAY": "wayland-1", "XDG_RUNTIME_DIR": runtime}, 2,
             ["Wayland session", "XWayland"]),
            ("Wayland socket by its path, no XWayland", {"WAYLAND_DISPLAY": live}, 2, ["XWayland"]),
            ("Wayland socket, X display dead", {"WAYLAND_DISPLAY": live, "DISPLAY": dead}, 2,
             [f"DISPLAY={dead} cannot be opened", "XWayland"]),
            ("unused local display", {"DISPLAY": dead}, 2, [f"DISPLAY={dead} cannot be opened", "xvfb-run"]),
            ("unresolvable host", {"DISPLAY": "nohost.invalid:0"}, 2, ["DISPLAY=nohost.invalid:0 cannot be opened"]),
            ("port that never answers", {"DISPLAY": f"127.0.0.1:{silent_n}"}, 2, ["no answer within"]),
            ("authorisation refused", {"DISPLAY": d_auth, "XAUTHORITY": wrong}, 2,
             [f"DISPLAY={d_auth} cannot be opened: "]),
            ("working X display", {"DISPLAY": d_open}, 0, []),
            ("working X display, screen named", {"DISPLAY": d_open + ".0"}, 0, []),
            ("working X display with its cookie", {"DISPLAY": d_auth, "XAUTHORITY": cookie}, 0, []),
            ("XWayland beside a Wayland socket", {"DISPLAY": d_open, "WAYLAND_DISPLAY": live}, 0, []),
            ("X display beside a dead Wayland name", {"DISPLAY": d_open, "WAYLAND_DISPLAY": "wayland-9",
                                                      "XDG_RUNTIME_DIR": runtime}, 0, []),
        ]
        base = {k: v for k, v in os.environ.items() if k not in CLEARED}
        base["XAUTHORITY"] = os.path.join(tmp, "no-cookies")
        failures = []
        for what, env, code, words in cases:
            r = subprocess.run([check], env={**base, **env}, capture_output=True, text=True, timeout=60)
            if r.returncode != code:
                failures.append(f"{what}: exit code {r.returncode}, want {code}; said: {r.stderr.strip()!r}")
            missing = [w for w in words if w not in r.stderr]
            if missing:
                failures.append(f"{what}: the message lacks {missing}: {r.stderr.strip()!r}")
            if code == 0 and r.stderr:
                failures.append(f"{what}: a working display should pass silently, said {r.stderr.strip()!r}")

        # scripts/run stops on the check's word, before the build and without starting the program.
        for what, env in [("scripts/run, Wayland name without its socket",
                           {"WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": runtime}),
                          ("scripts/run, unused local display", {"DISPLAY": dead})]:
            r = subprocess.run([os.path.join(src, "scripts", "run")], env={**base, **env}, cwd=tmp,
                               capture_output=True, text=True, timeout=600)
            if r.returncode == 1 and "packages are missing" in r.stderr:
                print(f"note: {what} not tried: scripts/deps cannot install the missing packages here")
                continue
            if r.returncode != 2 or not any(w in r.stderr for w in ("cannot be opened", "names no Wayland socket")):
                failures.append(f"{what}: exit code {r.returncode}, want 2 with the check's message; "
                                f"said: {r.stderr.strip()[-400:]!r}")
            if r.stdout.strip():
                failures.append(f"{what}: it should stop before building, printed {r.stdout.strip()[-200:]!r}")
    finally:
        for p in servers:
            p.terminate()
            p.wait(10)
        listener.close()
        silent.close()
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print(f"PASS: display-check, {len(cases)} displays; scripts/run stops before its build")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(os.path.abspath(sys.argv[1])))

#!/usr/bin/env python3
"""scripts/display-check against the displays a user can have: none, a Wayland socket that is
missing, a stale file in its place, a Wayland session without XWayland, an X display that is not
there, a host that cannot be resolved, a port that refuses, a port that accepts and never answers,
an X server 160 ms away each way, an X server that refuses the authorisation, 8-bit and 15-bit
X servers, and working X servers: each refusal says its reason and advice that fits it. And
scripts/run stops on a dead display before it builds anything.

With the program given, it also runs the program on the least depth the check passes and on 24
bits, without XDG_RUNTIME_DIR: it must draw its window and print nothing.

usage: display_check.py SOURCE_DIR [PROGRAM]"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLEARED = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY", "XDG_SESSION_TYPE",
           "QT_QPA_PLATFORM")


def start_xvfb(extra, log, depth=24):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"640x480x{depth}", "-nolisten", "tcp",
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


def delay_bytes(src, dst, delay):
    """Passes what src says on to dst `delay` seconds later, in order, without slowing the flow."""
    chunks = []
    ready = threading.Condition()

    def send():
        while True:
            with ready:
                while not chunks:
                    ready.wait()
                due, data = chunks.pop(0)
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                if not data:
                    dst.shutdown(socket.SHUT_WR)
                    return
                dst.sendall(data)
            except OSError:
                return

    threading.Thread(target=send, daemon=True).start()
    while True:
        try:
            data = src.recv(65536)
        except OSError:
            data = b""
        with ready:
            chunks.append((time.monotonic() + delay, data))
            ready.notify()
        if not data:
            return


def far_display(listener, x_socket, delay):
    """A TCP display whose every byte takes `delay` seconds each way to and from the X server."""
    def serve():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX)
            server.connect(x_socket)
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=delay_bytes, args=(a, b, delay), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()


def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return r.returncode == 0 and r.stdout == "install ok installed"


def program_draws(program, display, tmp, name):
    """Runs the program on `display` as a user without XDG_RUNTIME_DIR; None when its window came up
    with more than one colour in it and the program is still running, else what went wrong. Also
    returns what it printed."""
    env = {k: v for k, v in os.environ.items() if k not in CLEARED}
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", TMPDIR=folder)
    err_path = os.path.join(folder, "stderr")
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                stdin=subprocess.DEVNULL)
    trouble = "no window within 30 s"
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                               capture_output=True, text=True)
            if r.stdout.split():
                # The crash comes with the first paints; give them time, then look at what is shown.
                time.sleep(1)
                shot = subprocess.run(f"xwd -root -silent -display {display} | convert xwd:- -format %k info:",
                                      shell=True, capture_output=True, text=True)
                colours = int(shot.stdout.strip() or 0)
                if proc.poll() is not None:
                    break
                trouble = None if colours > 1 else f"the screen shows {colours} colour(s)"
                break
            time.sleep(0.2)
        if proc.poll() is not None:
            trouble = f"the program ended with exit code {proc.returncode}"
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait(10)
    with open(err_path, errors="replace") as f:
        return trouble, f.read()


def main(src, program):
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
    # An X server reached through a link of 160 ms each way.
    far_n = unused_display()
    far = socket.socket()
    far.bind(("127.0.0.1", 6000 + far_n))
    far.listen()
    # A port on this computer where nothing listens.
    refused_n = unused_display()

    log = open(os.path.join(tmp, "xvfb.log"), "wb")
    x_open, d_open = start_xvfb([], log)
    cookie = os.path.join(tmp, "xauth")
    servers = [x_open]
    stale = []
    try:
        far_display(far, f"/tmp/.X11-unix/X{d_open[1:]}", 0.16)
        x_8, d_8 = start_xvfb([], log, depth=8)
        servers.append(x_8)
        x_15, d_15 = start_xvfb([], log, depth=15)
        servers.append(x_15)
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
        # The socket an X server that crashed leaves behind.
        stale_n = unused_display()
        stale_path = f"/tmp/.X11-unix/X{stale_n}"
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(stale_path)
        stale.append(stale_path)
        # A system where xvfb is not installed, to dpkg's word.
        no_xvfb = os.path.join(tmp, "no-xvfb")
        os.makedirs(no_xvfb)
        with open(os.path.join(no_xvfb, "dpkg-query"), "w") as f:
            f.write('#!/bin/sh\necho "dpkg-query: no packages found matching $3" >&2\nexit 1\n')
        os.chmod(os.path.join(no_xvfb, "dpkg-query"), 0o755)
        no_xvfb_path = no_xvfb + os.pathsep + os.environ.get("PATH", "")
        # Advice that fits no refused authorisation, and an install of what is installed.
        desktop = "start it from an X11 desktop"
        install = "apt-get install xvfb"
        installed_hint = [install] if installed("xvfb") else []

        # (what, environment, exit code, words the message must hold, words it must not hold)
        cases = [
            ("nothing set", {}, 2, ["DISPLAY is empty", "xvfb-run"], installed_hint),
            ("nothing set, xvfb not installed", {"PATH": no_xvfb_path}, 2, ["DISPLAY is empty", install], []),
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
            ("unused local display", {"DISPLAY": dead}, 2,
             [f"DISPLAY={dead} cannot be opened: nothing listens on that display", "xvfb-run"], installed_hint),
            ("unused local display, screen named", {"DISPLAY": dead + ".0"}, 2, ["nothing listens on that display"],
             []),
            ("stale socket of a local display", {"DISPLAY": f":{stale_n}"}, 2,
             [f"DISPLAY=:{stale_n} cannot be opened: nothing listens on that display", "xvfb-run"], installed_hint),
            ("screen the X server lacks", {"DISPLAY": d_open + ".3"}, 2, ["has no screen 3", f"none: {d_open}"],
             [desktop]),
            ("unresolvable host", {"DISPLAY": "nohost.invalid:0"}, 2,
             ["DISPLAY=nohost.invalid:0 cannot be opened: the host nohost.invalid was not found",
              "host's name in DISPLAY"], [desktop, "xvfb-run"]),
            ("host that refuses the connection", {"DISPLAY": f"127.0.0.1:{refused_n}"}, 2,
             [f"127.0.0.1 refused the connection on port {6000 + refused_n}", "-nolisten tcp"], [desktop]),
            ("port that never answers", {"DISPLAY": f"127.0.0.1:{silent_n}"}, 2,
             ["no answer within 3 seconds", "slow or silent display"], [desktop, "xvfb-run"]),
            ("authorisation refused", {"DISPLAY": d_auth, "XAUTHORITY": wrong}, 2,
             [f"DISPLAY={d_auth} cannot be opened: the X server refused the authorisation", "cookie"],
             [desktop, "xvfb-run"]),
            ("no authorisation", {"DISPLAY": d_auth}, 2, ["refused the authorisation", "cookie"], [desktop]),
            ("8-bit X display", {"DISPLAY": d_8}, 2, [f"DISPLAY={d_8} draws with 8 bits per pixel", "at least 15"],
             installed_hint),
            ("15-bit X display", {"DISPLAY": d_15}, 0, [], []),
            ("X display 160 ms away", {"DISPLAY": f"127.0.0.1:{far_n}"}, 0, [], []),
            ("working X display", {"DISPLAY": d_open}, 0, []),
            ("working X display, screen named", {"DISPLAY": d_open + ".0"}, 0, []),
            ("working X display with its cookie", {"DISPLAY": d_auth, "XAUTHORITY": cookie}, 0, []),
            ("XWayland beside a Wayland socket", {"DISPLAY": d_open, "WAYLAND_DISPLAY": live}, 0, []),
            ("X display beside a dead Wayland name", {"DISPLAY": d_open, "WAYLAND_DISPLAY": "wayland-9",
                                                      "XDG_RUNTIME_DIR": runtime}, 0, []),
        ]
        cases = [c if len(c) == 5 else (*c, []) for c in cases]
        base = {k: v for k, v in os.environ.items() if k not in CLEARED}
        base["XAUTHORITY"] = os.path.join(tmp, "no-cookies")
        failures = []
        for what, env, code, words, absent in cases:
            r = subprocess.run([check], env={**base, **env}, capture_output=True, text=True, timeout=60)
            if r.returncode != code:
                failures.append(f"{what}: exit code {r.returncode}, want {code}; said: {r.stderr.strip()!r}")
            missing = [w for w in words if w not in r.stderr]
            if missing:
                failures.append(f"{what}: the message lacks {missing}: {r.stderr.strip()!r}")
            unfit = [w for w in absent if w in r.stderr]
            if unfit:
                failures.append(f"{what}: the message should not say {unfit}: {r.stderr.strip()!r}")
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

        # The least depth the check passes is one the program draws on, as 24 bits is; and a user
        # without XDG_RUNTIME_DIR gets no warning about it.
        if program:
            for display, depth in ((d_15, 15), (d_open, 24)):
                trouble, said = program_draws(program, display, tmp, f"program-{depth}")
                if trouble:
                    failures.append(f"the program at {depth} bits: {trouble}; said {said.strip()[-400:]!r}")
                elif said.strip():
                    failures.append(f"the program at {depth} bits, without XDG_RUNTIME_DIR, should print nothing; "
                                    f"said {said.strip()[-400:]!r}")
            # Below it, the program cannot draw: the reason for the least depth.
            trouble, said = program_draws(program, d_8, tmp, "program-8")
            if not trouble:
                print("note: the program now draws at 8 bits; the display check's least depth could come down")
    finally:
        for p in servers:
            p.terminate()
            p.wait(10)
        listener.close()
        silent.close()
        far.close()
        for path in stale:
            os.unlink(path)
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print(f"PASS: display-check, {len(cases)} displays; scripts/run stops before its build"
          + ("; the program draws at 15 and 24 bits and prints nothing without XDG_RUNTIME_DIR" if program else ""))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None))

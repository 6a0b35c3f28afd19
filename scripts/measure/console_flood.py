#!/usr/bin/env python3
"""The caller's key latency while the node's console socket is flooded with connections, and what the
flood costs the door.

One door without a terminal of its own waits in a game, its caller on standard input and output under a
pty (`--stdio`, the default) or on an inherited telnet socket (`--kind socket`). The arrow key ("6") is
timed from its writing on the caller's end to the door's whole answer back (the new ">" and the cursor
parked at row 22 column 2), first with the socket left alone, then under each flood in turn, made by
`--flooders` processes of the door's own user (who may attach, so the door must take each one), a small
C program (console_flooder.c, compiled here with cc) that connects faster than a door takes connections:

  connect-and-close  connect, close, again, as fast as the door's queue takes them;
  who-and-go         connect, send "who", close without reading the answer;
  silent-holders     hold up to 64 connections each, asking nothing, and open a new one whenever one is
                     closed (the door closes those that ask nothing after 2 s, and says busy past 16);
  watcher-flood      one watcher that sends bytes as fast as the door takes them (Python).

For each: the key's median, 95th percentile and slowest, the connections the flood made, the door's CPU
time per second of the flood, and the bytes the door wrote to its standard error (where its reports go).
Goal: every key answered, the slowest within 250 ms and the 95th percentile within 50 ms, under every
flood; the door's reports under a flood of refusals a few lines, not one a connection.

    python3 scripts/measure/console_flood.py [--build BUILD] [--keys 200] [--flooders 4] [--kind stdio|socket]
"""

import argparse
import multiprocessing
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

FLOODS = ("none", "connect-and-close", "who-and-go", "silent-holders", "watcher-flood")
SLOWEST_GOAL = 0.250
P95_GOAL = 0.050


def watcher_flood(path, stop):
    """A watcher that sends bytes as fast as the door takes them, until stop is set."""
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(path)
    peer.sendall(b"watch 2\n")
    peer.setblocking(False)
    junk = b"x" * 65536
    while not stop.is_set():
        try:
            peer.send(junk)
        except BlockingIOError:
            time.sleep(0.001)
        try:
            peer.recv(65536)
        except BlockingIOError:
            pass
    peer.close()


class Flood:
    """The flood of one kind, started; stop() ends it and gives the connections it made."""

    def __init__(self, kind, path, flooders, program):
        self.kind, self.processes, self.thread_stop = kind, [], None
        if kind == "watcher-flood":
            self.thread_stop = multiprocessing.Event()
            self.processes = [multiprocessing.Process(target=watcher_flood, args=(path, self.thread_stop))]
            self.processes[0].start()
        elif kind != "none":
            mode = {"connect-and-close": "close", "who-and-go": "who", "silent-holders": "silent"}[kind]
            self.processes = [subprocess.Popen([program, path, mode], stdout=subprocess.PIPE, text=True)
                              for _ in range(flooders)]

    def stop(self):
        if self.thread_stop is not None:
            self.thread_stop.set()
            self.processes[0].join()
            return 1
        made = 0
        for process in self.processes:
            process.send_signal(signal.SIGTERM)
            out, _ = process.communicate()
            made += int(out.strip() or 0)
        return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--flooders", type=int, default=4)
    parser.add_argument("--kind", choices=("stdio", "socket"), default="stdio")
    options = lab.parse_options(parser, keys=10, flooders=2)
    build = lab.build_folder(options.build)
    print(f"console_flood: {lab.machine()}, the caller on {options.kind}, {options.flooders} flooders")
    folder = lab.Folder(build, "pegola-flood").setup(drop_file="door32.sys", plays="1")
    host = lab.Host(build, folder, options.kind)
    door = host.call(1, "FLOODED")
    path = str(folder.path / "PEGOLA-node1.sock")
    work = Path(tempfile.mkdtemp(prefix="pegola-flooder-"))
    program = str(work / "console_flooder")
    subprocess.run(["cc", "-O2", "-o", program, str(Path(__file__).resolve().parent / "console_flooder.c")], check=True)
    rows, missed = [], []
    cursor = 1
    try:
        lab.drive(door, lab.g_reach_menu(door))
        lab.drive(door, lab.g_enter_game(door))
        for kind in FLOODS:
            flood = Flood(kind, path, options.flooders, program)
            lab.settle([door.line_master], 1.0)
            errors_before = error_bytes(door)
            cpu_before = lab.cpu_seconds(door.pid)
            began = time.monotonic()
            times, lost = [], 0
            while len(times) < options.keys:
                lab.settle([door.line_master], 0.03)
                took, following = lab.arrow_round_trip(door, cursor, [])
                if took is None:
                    lost += 1
                    if lost > 10:
                        raise lab.Stuck(f"{kind}: the door stopped answering arrow keys")
                    continue
                cursor = following
                times.append(took)
            wall = time.monotonic() - began
            cpu = (lab.cpu_seconds(door.pid) - cpu_before) / wall
            made = flood.stop()
            errors = error_bytes(door) - errors_before
            slowest = max(times)
            high = lab.percentile(times, 0.95)
            rows.append((kind, lab.median(times), high, slowest, lost, made, cpu, errors))
            if lost or slowest > SLOWEST_GOAL or high > P95_GOAL:
                missed.append(kind)
            # What the flood left in the door's queue goes before the next.
            lab.settle([door.line_master], 3.0)
    finally:
        door.close()
        host.close()
        folder.remove()
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'flood':18s} {'key median':>11s} {'key p95':>9s} {'slowest':>9s} {'lost':>5s} {'connections':>12s}"
          f" {'door CPU':>9s} {'reports':>8s}  over {options.keys} keys")
    for kind, middle, high, slowest, lost, made, cpu, errors in rows:
        print(f"{kind:18s} {middle * 1000:8.2f} ms {high * 1000:6.2f} ms {slowest * 1000:6.2f} ms {lost:5d}"
              f" {made:12d} {cpu * 100:8.1f}% {errors:6d} B"
              f"  {'met' if kind not in missed else 'NOT met'}")
    print(f"goal: every key answered, p95 within {P95_GOAL * 1000:.0f} ms and the slowest within"
          f" {SLOWEST_GOAL * 1000:.0f} ms under every flood: "
          + ("met" if not missed else "NOT met by " + ", ".join(missed)))
    return lab.verdict(options, not missed)


def error_bytes(door):
    """What the door has written to its standard error so far, in bytes."""
    log = getattr(door, "log", None)
    try:
        return os.path.getsize(log) if log else 0
    except OSError:
        return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What the sysop's console costs a door: idle wake-ups and key latency with no watcher, with one watcher
that reads, and with one watcher that stopped reading.

One door without a terminal of its own, as a BBS that runs as a service starts it, waits in a game: its
caller on standard input and output under a pty (`--stdio`, the default), or on an inherited telnet socket
with standard input /dev/null (`--kind socket`). For each case: the door's context switches over a period of
idle waiting (goal: at most one every 20 s, as without a console), then the time from an arrow key ("6")
written to the caller's socket until the door's whole answer has come back (the new ">" and the cursor
parked at row 22 column 2), median and 95th percentile, and the door's resident memory after the keys.
The watcher is a plain client of the node's socket, PEGOLA-node1.sock, that asks to watch: the reading
one takes every drawing at once; the stopped one has a small receive buffer, takes nothing, and is
given a hundred drawings before the keys are timed, so the door meets a full socket throughout.

    python3 scripts/measure/console_watch.py [--build BUILD] [--seconds 60] [--keys 200] [--kind stdio|socket]
"""

import argparse
import socket
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

GOAL = 1 / 20
CASES = ("no watcher", "one watcher", "one watcher who stopped reading")


def attach(folder, reads):
    watcher = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if not reads:
        watcher.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    watcher.connect(str(folder.path / "PEGOLA-node1.sock"))
    watcher.sendall(b"watch\n")
    return watcher


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--kind", choices=("stdio", "socket"), default="stdio")
    options = lab.parse_options(parser, seconds=1.0, keys=10)
    build = lab.build_folder(options.build)
    print(f"console_watch: {lab.machine()}, the caller on {options.kind}")
    folder = lab.Folder(build, "pegola-watch").setup(drop_file="door32.sys", plays="1")
    host = lab.Host(build, folder, options.kind)
    door = host.call(1, "WATCHED")
    rows, missed = [], []
    cursor = 1
    try:
        lab.drive(door, lab.g_reach_menu(door))
        lab.drive(door, lab.g_enter_game(door))
        for case in CASES:
            watcher = None if case == "no watcher" else attach(folder, reads=case == "one watcher")
            reading = [watcher.fileno()] if case == "one watcher" else []
            if case == "one watcher who stopped reading":
                for _ in range(100):
                    took, cursor = lab.arrow_round_trip(door, cursor, reading)
                    if took is None:
                        raise lab.Stuck("the door stopped answering while the watcher took nothing")
            lab.settle([door.line_master] + reading, 1.0)
            before = lab.process_figures(door.pid)["wakeups"]
            began = time.monotonic()
            lab.settle([door.line_master] + reading, options.seconds)
            wall = time.monotonic() - began
            wakeups = (lab.process_figures(door.pid)["wakeups"] - before) / wall
            times, lost = [], 0
            while len(times) < options.keys:
                lab.settle([door.line_master] + reading, 0.03)
                took, following = lab.arrow_round_trip(door, cursor, reading)
                if took is None:
                    lost += 1
                    if lost > 10:
                        raise lab.Stuck(f"{case}: the door stopped answering arrow keys")
                    continue
                cursor = following
                times.append(took)
            resident = lab.process_figures(door.pid).get("VmRSS", 0)
            rows.append((case, wakeups, lab.median(times), lab.percentile(times, 0.95), resident))
            if wakeups > GOAL:
                missed.append(case)
            if watcher is not None:
                watcher.close()
    finally:
        door.close()
        host.close()
        folder.remove()

    print(f"{'case':32s} {'wake-ups/s':>10s} {'key median':>11s} {'key p95':>9s} {'resident':>10s}"
          f"  over {options.seconds:.0f} s idle, {options.keys} keys")
    for case, wakeups, middle, high, resident in rows:
        print(f"{case:32s} {wakeups:10.3f} {middle * 1000:8.2f} ms {high * 1000:6.2f} ms {resident:7d} KiB"
              f"  {'met' if wakeups <= GOAL else 'NOT met'}")
    print(f"goal: at most {GOAL:.2f} wake-ups a second (one every 20 s) in every case: "
          + ("met" if not missed else "NOT met by " + ", ".join(missed)))
    return lab.verdict(options, not missed)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Peak resident memory of whole visits, and the key latency of the game against a raw-mode echo.

Memory: the door's own peak resident set (VmHWM of /proc/PID/status, read while it runs) for a remote
visit that plays a game and views the scores, and for a LOCAL visit that leaves from the menu. Not
ru_maxrss from wait4: that keeps the forked launcher's memory from before the exec, this script's own
Python, which is far more than the door's. A figure that is not clearly below the launcher's own is
therefore taken as measuring the launcher, and the script fails.

Latency: in the game, the time from an arrow key ("6") written to the caller's end of the line until
the door's whole answer has arrived (the new ">" and the cursor parked at row 22 column 2,
ESC [22;2H), against the time a trivial raw-mode echo program (C, compiled here with cc) on the same
kind of pty takes to send the key back. Goal: the ratio of the medians under 2.

    python3 scripts/measure/speed.py [--build BUILD] [--keys 200] [--breath 0.03]
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402


def door_latency(build, keys, breath):
    folder = lab.Folder(build).setup(plays="1")
    folder.write("Door.sys", lab.door_sys("FAST FINGERS"))
    door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")], keep_sysop=False)
    times, lost = [], 0
    try:
        lab.reach_menu(door)
        lab.enter_game(door)
        cursor = 1
        while len(times) < keys:
            lab.settle(door.fds(), breath)
            took, following = lab.arrow_round_trip(door, cursor, [door.sysop_master])
            if took is None:
                lost += 1
                if lost > 10:
                    raise lab.Stuck("the door stopped answering arrow keys")
                continue
            cursor = following
            times.append(took)
        door.types(b"Q")
        door.sees("Do you wish to see the score's (Y) / N :")
        door.types(b"n")
        door.wait_exit()
    finally:
        door.close()
        folder.remove()
    return times, lost


def echo_latency(keys, breath):
    if not shutil.which("cc"):
        sys.exit("speed: cc is needed for the echo program")
    work = Path(tempfile.mkdtemp(prefix="pegola-echo-"))
    try:
        program = lab.build_echo(work)
        master, slave = lab.new_pty()
        name = os.ttyname(slave)
        process = subprocess.Popen([program, name], start_new_session=True)
        try:
            ready, _, _ = select.select([master], [], [], 5)
            if not ready or os.read(master, 16) != b"R":
                raise RuntimeError("the echo program did not start")
            times = []
            while len(times) < keys:
                lab.settle([master], breath)
                took, _ = lab.round_trip(master, [], b"6", lambda received: b"6" in received)
                if took is not None:
                    times.append(took)
            return times
        finally:
            process.kill()
            process.wait()
            os.close(master)
            os.close(slave)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def own_resident_kib():
    """This script's resident set now (VmRSS), in KiB: what a forked child holds until it execs."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def visit_memory(build):
    """Peak resident set of two whole visits, in KiB: the door's own (VmHWM) and wait4's ru_maxrss."""
    folder = lab.Folder(build).setup(plays="2")
    folder.write("Door.sys", lab.door_sys("MEMORY TEST"))
    door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")])
    try:
        lab.reach_menu(door)
        lab.enter_game(door)
        lab.play_once(door, 5)
        door.types(b"x")
        door.carries(b"\x1b[22;2H")
        lab.play_once(door, 14)
        door.types(b"x")
        door.sees("SORRY! YOU ARE OUT OF TURNS!")
        door.types(b"x")
        door.sees("Do you wish to see the score's (Y) / N :")
        door.types(b"y")
        door.sees("PEGOLA SCORES")
        door.sees("Press [ENTER] to continue...")
        door.types(b"\r")
        if door.wait_exit() != 0:
            raise lab.Stuck("the remote visit did not end normally")
        remote = door.peak_kib, door.rusage.ru_maxrss
    finally:
        door.close()
    door = lab.Door(build, folder.path, ["LOCAL"], local=True)
    try:
        lab.local_menu(door)
        door.types(b"4")
        if door.wait_exit() != 0:
            raise lab.Stuck("the LOCAL visit did not end normally")
        local = door.peak_kib, door.rusage.ru_maxrss
    finally:
        door.close()
        folder.remove()
    return remote, local


def describe(label, times):
    ms = [t * 1000 for t in times]
    return (f"{label:18s} n={len(ms)}  min {min(ms):.3f}  median {lab.median(ms):.3f}  "
            f"p90 {lab.percentile(ms, 0.9):.3f}  max {max(ms):.3f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--breath", type=float, default=0.03, help="seconds between an answer and the next key")
    options = parser.parse_args()
    build = lab.build_folder(options.build)
    print(f"speed: {lab.machine()}")

    (remote, remote_maxrss), (local, local_maxrss) = visit_memory(build)
    launcher = own_resident_kib()
    print(f"peak resident memory of the door (VmHWM): remote visit with a game and the scores {remote} KiB, "
          f"LOCAL visit {local} KiB")
    print(f"  (wait4's ru_maxrss, which counts this {launcher} KiB launcher from before the exec: "
          f"{remote_maxrss} and {local_maxrss} KiB)")
    # The door is a small program; a figure near the launcher's own is the launcher's, not the door's.
    honest = all(peak is not None and peak < launcher // 2 for peak in (remote, local))
    if not honest:
        print("the memory figure is not the door's own: NOT measured")

    door, lost = door_latency(build, options.keys, options.breath)
    echo = echo_latency(options.keys, options.breath)
    print(describe("door arrow key", door) + (f"  ({lost} keys unanswered, sent again)" if lost else ""))
    print(describe("raw-mode echo", echo))
    ratio = lab.median(door) / lab.median(echo)
    print(f"ratio of medians: {ratio:.2f} (goal < 2): {'met' if ratio < 2 else 'NOT met'}")
    return 0 if ratio < 2 and honest else 1


if __name__ == "__main__":
    sys.exit(main())

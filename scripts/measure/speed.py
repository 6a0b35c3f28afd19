#!/usr/bin/env python3
"""Peak resident memory of whole visits, and the key latency of the game against a raw-mode echo.

Memory: the door's own peak resident set (VmHWM of /proc/PID/status, read while it runs) for a remote
visit that plays a game and views the scores, and for a LOCAL visit that leaves from the menu. Not
ru_maxrss from wait4: that keeps the forked launcher's memory from before the exec, this script's own
Python, which is far more than the door's. A figure that is not clearly below the launcher's own is
therefore taken as measuring the launcher, and the script fails.

Latency: in the game, the time from an arrow key ("6") written to the caller's end of the line until
the door's whole answer has arrived (the new ">" and the cursor parked at row 22 column 2,
ESC [22;2H), against the time the polling echo (C, compiled here with cc; it waits on its line and two
more handles as a door must and answers with as many bytes as the door) on a pty of its own takes to
answer a key. The two take turns key by key in one run. Goal: the ratio of the medians under 2.

    python3 scripts/measure/speed.py [--build BUILD] [--keys 200] [--breath 0.03]
"""

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402


def latencies(build, keys, breath):
    """Arrow keys to the door and keys to the polling echo on a pty of its own, in turn (which goes first
    alternates), so that both see the same machine at the same moment: both lists of seconds, and how many
    of the door's keys went unanswered and were sent again."""
    if not shutil.which("cc"):
        sys.exit("speed: cc is needed for the echo program")
    work = Path(tempfile.mkdtemp(prefix="pegola-echo-"))
    folder = lab.Folder(build).setup(plays="1")
    folder.write("Door.sys", lab.door_sys("FAST FINGERS"))
    door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")], keep_sysop=False)
    echo = None
    door_times, echo_times, lost = [], [], 0
    try:
        echo = lab.Echo(lab.build_waiting_echo(work), "pty")
        lab.reach_menu(door)
        lab.enter_game(door)
        cursor = 1
        while len(door_times) < keys:
            for turn in ("door", "echo") if len(door_times) % 2 == 0 else ("echo", "door"):
                lab.settle(door.fds() + [echo.fd], breath)
                if turn == "echo":
                    took = echo.round_trip()
                    if took is not None:
                        echo_times.append(took)
                    continue
                took, following = lab.arrow_round_trip(door, cursor, [door.sysop_master])
                if took is None:
                    lost += 1
                    if lost > 10:
                        raise lab.Stuck("the door stopped answering arrow keys")
                    continue
                cursor = following
                door_times.append(took)
        door.types(b"Q")
        door.sees("Do you wish to see the score's (Y) / N :")
        door.types(b"n")
        door.wait_exit()
    finally:
        if echo is not None:
            echo.close()
        door.close()
        folder.remove()
        shutil.rmtree(work, ignore_errors=True)
    return door_times, echo_times, lost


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
    options = lab.parse_options(parser, keys=10)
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

    door, echo, lost = latencies(build, options.keys, options.breath)
    print(describe("door arrow key", door) + (f"  ({lost} keys unanswered, sent again)" if lost else ""))
    print(describe("polling echo", echo))
    ratio = lab.median(door) / lab.median(echo)
    print(f"ratio of medians: {ratio:.2f} (goal < 2): {'met' if ratio < 2 else 'NOT met'}")
    return lab.verdict(options, ratio < 2, honest)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""SIGHUP from the BBS in the middle of a game: the time from the signal to the files saved and to the
process gone, over repeated visits. The board allows about 5 s before SIGKILL; the aim is a few ms.

Each visit's player holds more than the all-time high score, so the save replaces every file the door
writes: PEGOLA.dat, champion.txt and the two bulletins. "Saved" is the moment the last of them has been
replaced (watched by its inode, which the rename changes); "gone" is the moment the process has
ended (a pidfd becoming readable). After each run the files are checked and the sysop's terminal must
be back in its normal mode.

    python3 scripts/measure/hangup_latency.py [--build BUILD] [--runs 30] [--seed N]
"""

import argparse
import os
import random
import select
import signal
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

WATCHED = ("PEGOLA.dat", "champion.txt", "mono.txt", "color.ans")


def identity(path):
    try:
        info = os.stat(path)
        return info.st_ino, info.st_mtime_ns, info.st_size
    except FileNotFoundError:
        return None


def one_run(build, rng, verbose):
    folder = lab.Folder(build).setup(plays="3")
    earlier = lab.earlier_this_month()
    folder.write("PEGOLA.dat", lab.records_bytes([("LAST CHAMP", earlier, " 100"), ("HUNG UP", earlier, " 400"),
                                                  ("OTHER ONE", earlier, " 20")]))
    folder.write("champion.txt", lab.records_bytes([("OLD TIMER", "01-01-2020", " 300")]))
    folder.write("Door.sys", lab.door_sys("HUNG UP"))
    door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")], keep_sysop=False)
    try:
        lab.reach_menu(door)
        lab.enter_game(door)
        cursor = 1
        for _ in range(rng.randrange(0, 4)):
            cursor = lab.move_arrow(door, cursor, 1 if cursor == 15 else cursor + 1)
        end = time.monotonic() + rng.uniform(0, 0.5)
        while time.monotonic() < end:
            door.pump(end - time.monotonic())
        # The bulletins do not exist before the first save; they count once they appear.
        before = {name: identity(folder.path / name) for name in WATCHED}
        pidfd = os.pidfd_open(door.pid)
        replaced = {}
        signalled = time.perf_counter()
        os.kill(door.pid, signal.SIGHUP)
        gone = None
        deadline = signalled + 10
        while gone is None:
            now = time.perf_counter()
            for name in WATCHED:
                if name not in replaced and identity(folder.path / name) != before[name]:
                    replaced[name] = now
            ready, _, _ = select.select([pidfd], [], [], 0)
            if ready:
                gone = time.perf_counter()
            for fd in door.fds():
                door.take(fd)
            if now > deadline:
                break
        os.close(pidfd)
        for name in WATCHED:
            if name not in replaced and identity(folder.path / name) != before[name]:
                replaced[name] = gone
        status = door.wait_exit(5)
        problems = []
        if gone is None:
            problems.append("the door did not end within 10 s")
        if status != 0:
            problems.append(f"exit status {status}")
        missing = [name for name in WATCHED if name not in replaced]
        if missing:
            problems.append("not saved: " + ", ".join(missing))
        records = lab.parse_records(folder.read("PEGOLA.dat"))
        if ("HUNG UP", lab.today(), " 400") not in records:
            problems.append(f"the caller's record is not saved: {records}")
        if lab.parse_records(folder.read("champion.txt")) != [("HUNG UP", lab.today(), " 400")]:
            problems.append("the champion is not the caller")
        if not door.sysop_terminal_is_canonical():
            problems.append("the sysop's terminal was left in raw mode")
        if verbose and gone is not None:
            order = sorted(replaced.items(), key=lambda item: item[1])
            print("  " + ", ".join(f"{name} {(t - signalled) * 1000:.2f}" for name, t in order)
                  + f", gone {(gone - signalled) * 1000:.2f} ms")
        saved = max(replaced.values()) - signalled if not missing else None
        return saved, (gone - signalled if gone else None), problems
    finally:
        door.close()
        folder.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--verbose", action="store_true", help="each run's times, file by file")
    options = lab.parse_options(parser, runs=2)
    build = lab.build_folder(options.build)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"hangup_latency: {lab.machine()}; seed {seed}")

    saved_times, gone_times, failures = [], [], 0
    for run in range(1, options.runs + 1):
        saved, gone, problems = one_run(build, rng, options.verbose)
        if saved is not None:
            saved_times.append(saved * 1000)
        if gone is not None:
            gone_times.append(gone * 1000)
        if problems:
            failures += 1
            print(f"run {run}: " + "; ".join(problems))
    for label, values in (("signal to files saved", saved_times), ("signal to process gone", gone_times)):
        if values:
            print(f"{label:24s} n={len(values)}  min {min(values):.2f}  median {lab.median(values):.2f}  "
                  f"max {max(values):.2f} ms")
    worst = max(gone_times) if gone_times else float("inf")
    print(f"runs {options.runs}, failed checks {failures}; worst {worst:.2f} ms against the 5 s grace period")
    return lab.verdict(options, worst < 5000, failures == 0)


if __name__ == "__main__":
    sys.exit(main())

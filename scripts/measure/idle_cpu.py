#!/usr/bin/env python3
"""CPU time per wall second of a door that waits: at the main menu (a remote caller over a pty, and
the sysop in LOCAL mode) and during the start-up pause of a remote visit (the ~4 s after the terminal
probe). Goals: under 1% of a core, and under 0.1%. A window at the menu (125 s) holds two of the door's
minute ticks whatever their phase, so that the figure counts the work a waiting door does, not only
the quiet between two ticks. The C ticker (minute_waiter.c: a socket, a wake-up a minute) waits
throughout, and its CPU and wake-ups over each window at the menu are printed beside the door's.

    python3 scripts/measure/idle_cpu.py [--build BUILD] [--seconds 125] [--pause-seconds 10]
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402


def wakeups(pid):
    return lab.process_figures(pid)["wakeups"]


def watch(door, seconds, ticker):
    """CPU seconds and wake-ups of the door over the next seconds of wall time, the pty kept drained, and
    the ticker's over the same time."""
    pids = (door.pid, ticker)
    cpu0, wake0, wall0 = [lab.cpu_seconds(p) for p in pids], [wakeups(p) for p in pids], time.monotonic()
    while time.monotonic() - wall0 < seconds:
        door.pump(0.05)
    cpu1, wake1, wall1 = [lab.cpu_seconds(p) for p in pids], [wakeups(p) for p in pids], time.monotonic()
    return cpu1[0] - cpu0[0], wake1[0] - wake0[0], wall1 - wall0, (cpu1[1] - cpu0[1], wake1[1] - wake0[1])


def at_menu_remote(build, seconds, ticker):
    folder = lab.Folder(build).setup()
    folder.write("Door.sys", lab.door_sys("IDLE CALLER"))
    door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")])
    try:
        lab.reach_menu(door)
        door.pump(0.5)  # let the last screen settle
        sent = len(door.line_bytes)
        result = watch(door, seconds, ticker)
        if not door.running():
            raise lab.Stuck("the door ended while it should wait at the menu")
        if len(door.line_bytes) != sent:
            raise lab.Stuck("the door sent bytes while it should only wait")
        return result
    finally:
        door.close()
        folder.remove()


def at_menu_local(build, seconds, ticker):
    folder = lab.Folder(build).setup()
    door = lab.Door(build, folder.path, ["LOCAL"], local=True)
    try:
        lab.local_menu(door)
        door.pump(0.5)
        return watch(door, seconds, ticker)
    finally:
        door.close()
        folder.remove()


def startup_pause(build, seconds):
    """The pause after the terminal probe lasts about four seconds; visits follow one another until
    the pauses add up to the wall time asked for."""
    cpu = wakes = wall = 0.0
    runs = 0
    while wall < seconds:
        folder = lab.Folder(build).setup()
        folder.write("Door.sys", lab.door_sys("PAUSE CALLER"))
        door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")])
        try:
            door.carries(b"\x1b[!")
            probe_end = door.line_bytes.find(b"\x1b[!") + 3
            cpu0, wake0, wall0 = lab.cpu_seconds(door.pid), wakeups(door.pid), time.monotonic()
            # The last look before the door spoke again: the work that follows the pause is not idling.
            last = (cpu0, wake0, wall0)
            while len(door.line_bytes) <= probe_end:
                if time.monotonic() - wall0 > 20:
                    raise lab.Stuck("the start-up pause did not end")
                last = (lab.cpu_seconds(door.pid), wakeups(door.pid), time.monotonic())
                door.pump(0.05)
            cpu1, wake1, wall1 = last
            cpu, wakes, wall = cpu + cpu1 - cpu0, wakes + wake1 - wake0, wall + wall1 - wall0
            runs += 1
        finally:
            door.close()
            folder.remove()
    return cpu, wakes, wall, runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=125.0, help="seconds of each window at the menu")
    parser.add_argument("--pause-seconds", type=float, default=10.0,
                        help="seconds of start-up pauses, in visits of about 4 s each")
    options = lab.parse_options(parser, seconds=1.0, pause_seconds=1.0)
    build = lab.build_folder(options.build)
    print(f"idle_cpu: {lab.machine()}")

    rows = []
    work = Path(tempfile.mkdtemp(prefix="pegola-ticker-"))
    host = lab.Host(build, None, "socket")  # only its listener: the ticker takes no door folder
    ticker, caller = lab.start_minute_waiter(lab.build_minute_waiter(work), host)
    try:
        cpu, wakes, wall, ticks = at_menu_remote(build, options.seconds, ticker)
        rows.append(("main menu, remote caller", cpu, wakes, wall, ""))
        rows.append(("  the C ticker meanwhile", *ticks, wall, ""))
        cpu, wakes, wall, ticks = at_menu_local(build, options.seconds, ticker)
        rows.append(("main menu, LOCAL", cpu, wakes, wall, ""))
        rows.append(("  the C ticker meanwhile", *ticks, wall, ""))
    finally:
        os.kill(ticker, signal.SIGKILL)
        os.waitpid(ticker, 0)
        caller.close()
        host.close()
        shutil.rmtree(work, ignore_errors=True)
    cpu, wakes, wall, runs = startup_pause(build, options.pause_seconds)
    rows.append(("start-up pause, remote caller", cpu, wakes, wall, f" ({runs} pauses)"))

    worst = 0.0
    for label, cpu, wakes, wall, note in rows:
        share = 100.0 * cpu / wall
        if "ticker" not in label:
            worst = max(worst, share)
        print(f"{label:32s} {cpu * 1000:8.3f} ms CPU in {wall:6.2f} s wall = {share:.4f}% of a core, "
              f"{wakes:3.0f} wake-ups ({60 * wakes / wall:5.2f} a minute){note}")
    print(f"worst: {worst:.4f}% of a core (goals: < 1% and < 0.1%): {'met' if worst < 0.1 else 'NOT met'}")
    return lab.verdict(options, worst < 0.1)


if __name__ == "__main__":
    sys.exit(main())

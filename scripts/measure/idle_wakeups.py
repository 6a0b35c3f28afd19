#!/usr/bin/env python3
"""Wake-ups of a door waiting at a prompt, per kind of line: how often the kernel runs the process
while the caller types nothing. Counted two ways over the same window: the context switches in
/proc/PID/status (voluntary + involuntary) and the time slices in /proc/PID/schedstat (its third
field). Goal: at most one wake-up every 20 s (0.05 a second), since only the minute tick needs a timer.
Beside the doors, in the same window, the C ticker (minute_waiter.c: a socket, a wake-up a minute) is
counted the same ways; each door's switches are shown as a ratio to the ticker's. The window (125 s)
holds at least two minute ticks of every process, whatever their phase.

Every door waits at the main menu, and in a game at its key wait, all kinds at once so that the run
lasts the one period asked for: a pty as COM1, an inherited telnet socket (DOOR32.SYS), standard input
and output under a pty (`--stdio`), and LOCAL. Kinds the build cannot start are reported as skipped.

    python3 scripts/measure/idle_wakeups.py [--build BUILD] [--seconds 125] [--kinds com,socket,stdio,local]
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

GOAL = 1 / 20


def slices(pid):
    try:
        return int(open(f"/proc/{pid}/schedstat").read().split()[2])
    except (OSError, ValueError, IndexError):
        return 0


def start(build, kind, where, name):
    folder = lab.Folder(build, "pegola-wakeups").setup(drop_file="Door.sys" if kind == "com" else "door32.sys")
    if kind == "local":
        door = lab.Door(build, folder.path, ["LOCAL"], local=True)
        return folder, None, door, lab.g_local_menu(door)
    host = lab.Host(build, folder, kind)
    door = host.call(1, name)
    steps = lab.g_reach_menu(door)
    if where == "game":
        steps = chain(steps, lab.g_enter_game(door))
    return folder, host, door, steps


def chain(*steps):
    for step in steps:
        yield from step


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=125.0)
    parser.add_argument("--kinds", default="com,socket,stdio,local")
    options = lab.parse_options(parser, seconds=2.0)
    build = lab.build_folder(options.build)
    available = lab.door_interface(build) + ("local",)
    print(f"idle_wakeups: {lab.machine()}")
    wanted = [k for k in options.kinds.split(",") if k]
    nodes, skipped = [], []
    for kind in wanted:
        if kind not in available:
            skipped.append(kind)
            continue
        for where in ("menu",) if kind == "local" else ("menu", "game"):
            nodes.append((kind, where) + start(build, kind, where, f"Idle {kind} {where}"))
    rows, missed = [], []
    work = Path(tempfile.mkdtemp(prefix="pegola-ticker-"))
    ticker_host = lab.Host(build, None, "socket")  # only its listener: the ticker takes no door folder
    ticker = ticker_caller = None
    try:
        ticker, ticker_caller = lab.start_minute_waiter(lab.build_minute_waiter(work), ticker_host)
        results = lab.together([(door, steps) for _, _, _, _, door, steps in nodes])
        for (kind, where, _, _, door, _), result in zip(nodes, results):
            if isinstance(result, Exception):
                raise lab.Stuck(f"{kind} {where}: {result}")
        # Let the last screens settle, then one period for every door at once.
        end = time.monotonic() + 1
        while time.monotonic() < end:
            for _, _, _, _, door, _ in nodes:
                door.pump(0.01)
        before = [(lab.process_figures(door.pid)["wakeups"], slices(door.pid), lab.cpu_seconds(door.pid))
                  for *_, door, _ in nodes]
        ticker_before = (lab.process_figures(ticker)["wakeups"], slices(ticker), lab.cpu_seconds(ticker))
        sent = [len(door.line_bytes) for *_, door, _ in nodes]
        began = time.monotonic()
        while time.monotonic() - began < options.seconds:
            fds = {}
            for *_, door, _ in nodes:
                for fd in door.fds():
                    fds[fd] = door
            for fd in lab.ready(list(fds), 0.2):
                fds[fd].take(fd)
        wall = time.monotonic() - began
        ticker_row = (lab.process_figures(ticker)["wakeups"] - ticker_before[0], slices(ticker) - ticker_before[1],
                      lab.cpu_seconds(ticker) - ticker_before[2])
        for index, (kind, where, _, _, door, _) in enumerate(nodes):
            if not door.running():
                raise lab.Stuck(f"the {kind} door ended while it should wait")
            switches = lab.process_figures(door.pid)["wakeups"] - before[index][0]
            runs = slices(door.pid) - before[index][1]
            cpu = lab.cpu_seconds(door.pid) - before[index][2]
            quiet = len(door.line_bytes) == sent[index]
            rows.append((kind, where, switches, runs, cpu, quiet))
    finally:
        if ticker is not None:
            os.kill(ticker, signal.SIGKILL)
            os.waitpid(ticker, 0)
            ticker_caller.close()
        ticker_host.close()
        shutil.rmtree(work, ignore_errors=True)
        for _, _, folder, host, door, _ in nodes:
            door.close()
            if host is not None:
                host.close()
            folder.remove()

    ticks, ticker_runs, ticker_cpu = ticker_row
    print(f"{'line':8s} {'waiting at':10s} {'switches':>8s} {'slices':>7s} {'per minute':>10s} {'x ticker':>8s} "
          f"{'CPU ms':>8s}  over {wall:.1f} s")
    for kind, where, switches, runs, cpu, quiet in rows:
        worst = max(switches, runs) / wall
        verdict = "met" if worst <= GOAL else f"NOT met ({worst / GOAL:.0f} times the goal)"
        ratio = f"{switches / ticks:8.2f}" if ticks else f"{'-':>8s}"
        print(f"{kind:8s} {where:10s} {switches:8d} {runs:7d} {60 * switches / wall:10.2f} {ratio} {cpu * 1000:8.3f}"
              f"  {verdict}{'' if quiet else ', the door sent bytes meanwhile'}")
        if worst > GOAL:
            missed.append(f"{kind} {where}")
    print(f"{'C ticker':19s} {ticks:8d} {ticker_runs:7d} {60 * ticks / wall:10.2f} {'':8s} {ticker_cpu * 1000:8.3f}")
    for kind in skipped:
        print(f"{kind:8s} skipped: this build cannot be started on such a line")
    print(f"goal: at most {GOAL:.2f} wake-ups a second (one every 20 s): "
          + ("met" if not missed else "NOT met by " + ", ".join(missed)))
    return lab.verdict(options, not missed, not skipped)


if __name__ == "__main__":
    sys.exit(main())

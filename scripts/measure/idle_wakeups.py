#!/usr/bin/env python3
"""Wake-ups of a door waiting at a prompt, per kind of line: how often the kernel runs the process
while the caller types nothing. Counted two ways over the same minute: the context switches in
/proc/PID/status (voluntary + involuntary) and the time slices in /proc/PID/schedstat (its third
field). Goal: at most one wake-up every 20 s (0.05 a second), since only the minute tick needs a timer.

Every door waits at the main menu, and in a game at its key wait, all kinds at once so that the run
lasts the one period asked for: a pty as COM1, an inherited telnet socket (DOOR32.SYS), standard input
and output under a pty (`--stdio`), and LOCAL. Kinds the build cannot start are reported as skipped.

    python3 scripts/measure/idle_wakeups.py [--build BUILD] [--seconds 60] [--kinds com,socket,stdio,local]
"""

import argparse
import sys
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
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--kinds", default="com,socket,stdio,local")
    options = parser.parse_args()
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
    try:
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
        for index, (kind, where, _, _, door, _) in enumerate(nodes):
            if not door.running():
                raise lab.Stuck(f"the {kind} door ended while it should wait")
            switches = lab.process_figures(door.pid)["wakeups"] - before[index][0]
            runs = slices(door.pid) - before[index][1]
            cpu = lab.cpu_seconds(door.pid) - before[index][2]
            quiet = len(door.line_bytes) == sent[index]
            rows.append((kind, where, switches / wall, runs / wall, cpu, quiet))
    finally:
        for _, _, folder, host, door, _ in nodes:
            door.close()
            if host is not None:
                host.close()
            folder.remove()

    print(f"{'line':8s} {'waiting at':10s} {'switches/s':>11s} {'slices/s':>9s} {'CPU ms':>8s}  over {wall:.1f} s")
    for kind, where, switches, runs, cpu, quiet in rows:
        worst = max(switches, runs)
        verdict = "met" if worst <= GOAL else f"NOT met ({worst / GOAL:.0f} times the goal)"
        print(f"{kind:8s} {where:10s} {switches:11.3f} {runs:9.3f} {cpu * 1000:8.3f}  {verdict}"
              f"{'' if quiet else ', the door sent bytes meanwhile'}")
        if worst > GOAL:
            missed.append(f"{kind} {where}")
    for kind in skipped:
        print(f"{kind:8s} skipped: this build cannot be started on such a line")
    print(f"goal: at most {GOAL:.2f} wake-ups a second (one every 20 s): "
          + ("met" if not missed else "NOT met by " + ", ".join(missed)))
    return 1 if missed or skipped else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What the sysop's console costs a door: idle wake-ups, key latency and CPU per key with no watcher, with
`pegola-sysop watch` reading, and with one whose terminal stopped reading, side by side.

Three doors without a terminal of their own, as a BBS that runs as a service starts them, wait in a game on
nodes 1 to 3 of one folder: each caller on standard input and output under a pty (`--stdio`, the default), or
on an inherited telnet socket with standard input /dev/null (`--kind socket`). Node 1 has no watcher; node 2
is watched by `pegola-sysop watch 2` on a pty of its own whose every byte is taken; node 3 by `pegola-sysop
watch 3` that was then stopped (SIGSTOP, as a sysop's Ctrl-Z does) and given --fill drawings, so that the
door meets a console connection that takes nothing, its socket full, throughout. The idle window (125 s,
two minute ticks) is one for all three doors and the reading watcher: each one's context switches over it
(goal for the doors: at most one every 20 s, as without a console). Then the keys take turns, one arrow key ("6") to each door in a
rotating order, so that all cases see the same machine at the same moment: the time from the key written to
the caller's end until the door's whole answer has come back (the new ">" and the cursor parked at row 22
column 2), median and 95th percentile, the door's and its watcher's CPU per key, and each watched door's
ratios to the unwatched one (the reference: the same door doing the same work with no console), and the
door's resident memory after the keys.

    python3 scripts/measure/console_watch.py [--build BUILD] [--seconds 125] [--keys 200] [--kind stdio|socket]
"""

import argparse
import fcntl
import os
import signal
import sys
import termios
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

GOAL = 1 / 20
CASES = ("no watcher", "pegola-sysop watch", "pegola-sysop watch stopped")


class Watcher:
    """`pegola-sysop watch NODE` on a pty of its own, as a sysop's terminal."""

    def __init__(self, build, folder, node):
        self.master, slave = lab.new_pty()
        environment = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        program = str(build / "pegola-sysop")
        argv = [program, "--folder", str(folder.path), "watch", str(node)]
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.execve(program, argv, environment)
            finally:
                os._exit(127)
        os.close(slave)
        self.bytes = bytearray()

    def drain(self):
        for _ in lab.ready([self.master], 0):
            try:
                self.bytes += os.read(self.master, 65536)
            except OSError:
                return

    def sees(self, text, patience=10.0):
        deadline = time.monotonic() + patience
        while text not in self.bytes:
            if time.monotonic() > deadline:
                raise lab.Stuck(f"the watcher never showed {text!r}: {bytes(self.bytes[-300:])!r}")
            if lab.ready([self.master], 0.05):
                self.drain()

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.kill(self.pid, signal.SIGCONT)
        os.waitpid(self.pid, 0)
        os.close(self.master)


def wakeups(pid):
    return lab.process_figures(pid)["wakeups"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=125.0, help="seconds of the idle window")
    parser.add_argument("--keys", type=int, default=200, help="keys to each door")
    parser.add_argument("--fill", type=int, default=3000,
                        help="drawings given to the stopped watcher before the window (enough to fill its socket)")
    parser.add_argument("--kind", choices=("stdio", "socket"), default="stdio")
    options = lab.parse_options(parser, seconds=1.0, keys=10, fill=200)
    build = lab.build_folder(options.build)
    print(f"console_watch: {lab.machine()}, the callers on {options.kind}; CPU pressure {lab.cpu_pressure()}")
    folder = lab.Folder(build, "pegola-watch").setup(drop_file="door32.sys", plays="1")
    host = lab.Host(build, folder, options.kind)
    doors, watchers = [], [None]
    try:
        doors = [host.call(node, f"WATCHED {node}") for node in (1, 2, 3)]
        results = lab.together([(door, chain(lab.g_reach_menu(door), lab.g_enter_game(door))) for door in doors])
        for case, result in zip(CASES, results):
            if isinstance(result, Exception):
                raise lab.Stuck(f"{case}: {result}")
        cursors = [1, 1, 1]
        watchers += [Watcher(build, folder, 2), Watcher(build, folder, 3)]
        for watcher in watchers[1:]:
            watcher.sees(b"F10")  # the watcher's status line: it is attached
        reading = watchers[1]

        def others(index):
            return [fd for i, door in enumerate(doors) if i != index for fd in door.fds()] + [reading.master]

        def settle(seconds):
            lab.settle([fd for door in doors for fd in door.fds()] + [reading.master], seconds)

        os.kill(watchers[2].pid, signal.SIGSTOP)
        for _ in range(options.fill):
            took, cursors[2] = lab.arrow_round_trip(doors[2], cursors[2], others(2))
            if took is None:
                raise lab.Stuck("the door stopped answering while its watcher took nothing")

        settle(1.0)
        subjects = [door.pid for door in doors] + [watchers[1].pid]
        before = {pid: wakeups(pid) for pid in subjects}
        began = time.monotonic()
        settle(options.seconds)
        wall = time.monotonic() - began
        idle = {pid: wakeups(pid) - before[pid] for pid in subjects}

        times = [[] for _ in doors]
        lost = [0 for _ in doors]
        cpu0 = {pid: lab.cpu_seconds(pid) for pid in subjects}
        for round_number in range(options.keys):
            order = [(round_number + k) % 3 for k in range(3)]
            for index in order:
                while True:
                    settle(0.03)
                    took, following = lab.arrow_round_trip(doors[index], cursors[index], others(index))
                    if took is not None:
                        break
                    lost[index] += 1
                    if lost[index] > 10:
                        raise lab.Stuck(f"{CASES[index]}: the door stopped answering arrow keys")
                cursors[index] = following
                times[index].append(took)
        cpu = {pid: (lab.cpu_seconds(pid) - cpu0[pid]) / options.keys for pid in subjects}
        resident = [lab.process_figures(door.pid).get("VmRSS", 0) for door in doors]
    finally:
        for watcher in watchers[1:]:
            watcher.close()
        for door in doors:
            door.close()
        host.close()
        folder.remove()

    print(f"{'case':26s} {'wake-ups':>8s} {'per s':>7s} {'key median':>11s} {'key p95':>9s} {'ratio':>6s}"
          f" {'door CPU/key':>12s} {'ratio':>6s} {'watcher CPU/key':>15s} {'wake-ups':>8s} {'resident':>10s}")
    missed = []
    reference_time = lab.median(times[0])
    reference_cpu = cpu[doors[0].pid]
    for index, case in enumerate(CASES):
        pid = doors[index].pid
        rate = idle[pid] / wall
        watcher = watchers[index] if index == 1 else None
        watcher_text = (f"{cpu[watcher.pid] * 1e6:12.1f} us {idle[watcher.pid]:8d}" if watcher
                        else f"{'-':>15s} {'-':>8s}")
        middle, high = lab.median(times[index]), lab.percentile(times[index], 0.95)
        cpu_ratio = cpu[pid] / reference_cpu if reference_cpu else 0
        print(f"{case:26s} {idle[pid]:8d} {rate:7.3f} {middle * 1000:8.3f} ms {high * 1000:6.3f} ms"
              f" {middle / reference_time:6.2f} {cpu[pid] * 1e6:9.1f} us {cpu_ratio:6.2f}"
              f" {watcher_text} {resident[index]:6d} KiB  {'met' if rate <= GOAL else 'NOT met'}"
              + (f" ({lost[index]} keys sent again)" if lost[index] else ""))
        if rate > GOAL:
            missed.append(case)
    print(f"idle window {wall:.0f} s, {options.keys} keys a door, in turn; the stopped watcher was given "
          f"{options.fill} drawings before the window")
    print(f"CPU pressure at the end {lab.cpu_pressure()}")
    print(f"goal: at most {GOAL:.2f} wake-ups a second (one every 20 s) for every door: "
          + ("met" if not missed else "NOT met by " + ", ".join(missed)))
    return lab.verdict(options, not missed)


def chain(*steps):
    for step in steps:
        yield from step


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""An idle door's private memory against a C program that waits as little as a door can: Private_Dirty
(smaps_rollup) plus the page tables (VmPTE), the memory that one more waiting node costs the board,
and PSS beside it. The door is a telnet caller's, handed over as an inherited socket with a
DOOR32.SYS, waiting at the main menu; the C waiter (minute_waiter.c, compiled here with cc) holds the
same kind of socket as descriptor 7 and wakes once a minute. Each round starts a door of every build
and a waiter at once, lets them settle and reads them together, so that the figures are side by side;
with --before BUILD the door before a change takes part in the same rounds (and --also LABEL=BUILD
any other build). Where the door's private
memory lies (stack, heap, other anonymous memory, the program's own pages, each library) is printed
from /proc/PID/smaps. A second waiter, the same program linked with the shared libraries the door loads
(libtelnet, zlib, utf8proc) and calling none of them, is read in the same round: the door's ratio to it,
shown and not judged, is the door's own memory beyond what holding those libraries costs any program.
Goal: the door's figure within 1.5 times the plain waiter's, in every round.

    python3 scripts/measure/idle_memory.py [--build BUILD] [--before BUILD] [--also LABEL=BUILD]... [--rounds 3] [--settle 3]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import doorlab as lab  # noqa: E402

GOAL = 1.5


def where_private(pid, program):
    """Private_Dirty by where it lies: stack, heap, anonymous, the program, each library by name."""
    places = {}
    place = None
    for line in open(f"/proc/{pid}/smaps"):
        fields = line.split()
        if fields and "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
            path = fields[5] if len(fields) > 5 else ""
            if path in ("[stack]", "[heap]"):
                place = path.strip("[]")
            elif path.startswith("["):
                place = path
            elif not path:
                place = "anonymous"
            elif Path(path).name == Path(program).name:
                place = "the program"
            else:
                place = Path(path).name.split(".so")[0]
        elif fields and fields[0] == "Private_Dirty:" and place is not None:
            places[place] = places.get(place, 0) + int(fields[1])
    return {name: kib for name, kib in places.items() if kib}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    lab.add_build_options(parser)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds at the menu before the reading")
    options = lab.parse_options(parser, rounds=1, settle=1.0)
    builds = lab.builds_named(options)
    print(f"idle_memory: {lab.machine()}")

    # A program written moments ago (a fresh build) has pages the kernel still counts as dirty, which
    # smaps then shows as the door's Private_Dirty: they reach the disk first.
    os.sync()
    work = Path(tempfile.mkdtemp(prefix="pegola-idle-memory-"))
    waiter = lab.build_minute_waiter(work)
    door_libraries = lab.libraries_beyond_libc(builds[0][1] / "pegola")
    waiter_with_libraries = (lab.build_minute_waiter(work, door_libraries, "minute_waiter_with_libraries")
                             if door_libraries else None)
    missed = []
    try:
        for round_number in range(1, options.rounds + 1):
            started = []
            try:
                for label, build in builds:
                    folder = lab.Folder(build, "pegola-idle-memory", parent=work).setup(drop_file="door32.sys")
                    host = lab.Host(build, folder)
                    door = host.call(1, f"Idle {round_number}")
                    started.append((label, build, folder, host, door))
                results = lab.together([(door, lab.g_reach_menu(door)) for *_, door in started])
                for (label, *_), result in zip(started, results):
                    if isinstance(result, Exception):
                        raise lab.Stuck(f"{label}: {result}")
                waiter_pid, waiter_caller = lab.start_minute_waiter(waiter, started[0][3])
                beside_pid, beside_caller = (lab.start_minute_waiter(waiter_with_libraries, started[0][3])
                                             if waiter_with_libraries else (None, None))
                end = time.monotonic() + options.settle
                while time.monotonic() < end:
                    for *_, door in started:
                        door.pump(0.01)
                limit = lab.private_kib(waiter_pid)
                limit_places = where_private(waiter_pid, waiter)
                beside = lab.private_kib(beside_pid) if beside_pid else None
                readings = [(label, build, lab.private_kib(door.pid), where_private(door.pid, build / "pegola"))
                            for label, build, _, _, door in started]
                for pid, caller in ((waiter_pid, waiter_caller), (beside_pid, beside_caller)):
                    if pid:
                        os.kill(pid, 9)
                        os.waitpid(pid, 0)
                        caller.close()
            finally:
                for _, _, folder, host, door in started:
                    door.close()
                    host.close()
                    folder.remove()
            parts = []
            for label, _, figures, _ in readings:
                ratio = figures["private"] / limit["private"]
                parts.append(f"{label} {figures['private']} KiB ({figures['Private_Dirty']} + {figures['VmPTE']}, "
                             f"PSS {figures['Pss']}), {ratio:.2f}x"
                             + (f" ({figures['private'] / beside['private']:.2f}x the one with the door's libraries)"
                                if beside else ""))
                if label == "door" and ratio > GOAL:
                    missed.append(f"round {round_number}")
            parts.append(f"C waiter {limit['private']} KiB ({limit['Private_Dirty']} + {limit['VmPTE']}, "
                         f"PSS {limit['Pss']})")
            if beside:
                parts.append(f"C waiter with the door's libraries {beside['private']} KiB "
                             f"({beside['Private_Dirty']} + {beside['VmPTE']})")
            print(f"round {round_number}: " + "; ".join(parts))
        for label, _, _, places in readings:
            print(f"{label}'s Private_Dirty by place (last round): {where_private_text(places)}")
        print(f"C waiter's Private_Dirty by place (last round): {where_private_text(limit_places)}")
    finally:
        subprocess.run(["rm", "-rf", str(work)])
    print(f"goal: the door's Private_Dirty + page tables within {GOAL}x the C waiter's: "
          + ("met" if not missed else "NOT met in " + ", ".join(missed)))
    return lab.verdict(options, not missed)


def where_private_text(places):
    return ", ".join(f"{name} {kib}" for name, kib in sorted(places.items(), key=lambda p: -p[1])) + " KiB"


if __name__ == "__main__":
    sys.exit(main())

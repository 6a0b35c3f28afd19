#!/usr/bin/env python3
"""Start-up of the door against a C program that does only what no door can avoid: exec, then one
byte. Two figures, each taken door and C program in turn, sample by sample, in one run:

- exec -> first byte: the door handed a telnet caller's TCP connection on 127.0.0.1 as descriptor 7
  with a DOOR32.SYS (as a BBS starts it), from the moment before posix_spawn to the first byte on the
  caller's end, by the kernel's receive timestamp of that byte; the C program writes one byte to
  descriptor 7. "seen" beside it is when the launcher got to run and read the byte, which a program still
  busy after its first byte delays and one that has ended does not.
- `pegola --version`: spawn to the end of the process, and its minor page faults; the C program
  writes one byte to standard output and ends.

Both are timed inside a small C launcher (spawn_timer.c, compiled here with cc like the references),
so that this script's own process costs neither side. With --before BUILD a second build (the door
before a change) takes its turn in the same rounds. The dynamic loader's own account of a start
(LD_DEBUG=statistics: relocations, time in the loader) and the shared libraries each program needs are
printed beside the times; --also LABEL=BUILD adds further builds, to choose among ways of linking. The C
program takes its turn a second time linked with the shared libraries the door loads (libtelnet, zlib,
utf8proc), bound at start-up as the door binds them: the door's ratio to that one, shown and not judged, is
what its own start costs beyond loading them. Goal: the door's median within 1.5 times the plain C
program's, in every round.

    python3 scripts/measure/startup.py [--build BUILD] [--before BUILD] [--also LABEL=BUILD]... [--rounds 3]
                                       [--samples 200]
"""

import argparse
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import doorlab as lab  # noqa: E402

GOAL = 1.5


# The C program again, loading the shared libraries the door loads (and calling none of them): beside it, what
# is left is the door's own start, whatever its libraries cost. Shown, not judged: the goal is the plain one's.
WITH_LIBRARIES = "C with the door's libraries"


def compile_helpers(work, door_libraries):
    for name in ("spawn_timer", "one_byte"):
        lab.compile_reference(HERE / f"{name}.c", work / name)
    lab.compile_reference(HERE / "one_byte.c", work / "one_byte_with_libraries", door_libraries)


def timed(work, mode, folder, argv):
    done = subprocess.run([str(work / "spawn_timer"), mode, str(folder)] + argv, capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise lab.Stuck(f"{argv[0]} {mode}: {done.stderr.strip()}")
    micros, faults, status, seen = done.stdout.split()
    return float(micros) / 1000, int(faults), int(status), float(seen) / 1000


def loader_statistics(argv):
    """What the dynamic loader says of one start: its time in cycles and the relocations it made."""
    done = subprocess.run(argv, env={"LD_DEBUG": "statistics"}, capture_output=True, timeout=10)
    text = done.stderr.decode(errors="replace")
    figures = {}
    for key, pattern in (("loader cycles", r"total startup time in dynamic loader:\s*([\d,]+)"),
                         ("relocations", r"number of relocations:\s*(\d+)"),
                         ("from cache", r"number of relocations from cache:\s*(\d+)")):
        match = re.search(pattern, text)
        if match:
            figures[key] = int(match.group(1).replace(",", ""))
    return figures


def shared_libraries(program):
    return [name for name, _ in lab.shared_libraries(program)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    lab.add_build_options(parser)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--samples", type=int, default=200, help="starts of each program per round and figure")
    options = lab.parse_options(parser, rounds=1, samples=10)
    builds = lab.builds_named(options)
    print(f"startup: {lab.machine()}; CPU pressure {lab.cpu_pressure()}")

    work = Path(tempfile.mkdtemp(prefix="pegola-startup-"))
    folders = []
    try:
        door_libraries = lab.libraries_beyond_libc(builds[0][1] / "pegola")
        compile_helpers(work, door_libraries)
        # (label, mode, folder, argv) for every subject; the C program runs in the first door's folder.
        subjects = {"exec -> first byte": [], "--version": []}
        for label, build in builds:
            folder = lab.Folder(build, "pegola-startup", parent=work).setup(drop_file="door32.sys")
            folder.write("door32.sys", lab.door32_sys("FAST START", 7))
            folders.append(folder)
            subjects["exec -> first byte"].append(
                (label, "first-byte", folder.path, [str(build / "pegola"), str(folder.path / "Pegola.cfg")]))
            subjects["--version"].append((label, "exit", folder.path, [str(build / "pegola"), "--version"]))
        subjects["exec -> first byte"].append(("C program", "first-byte", work, [str(work / "one_byte")]))
        subjects["--version"].append(("C program", "exit", work, [str(work / "one_byte"), "stdout"]))
        if door_libraries:
            subjects["exec -> first byte"].append(
                (WITH_LIBRARIES, "first-byte", work, [str(work / "one_byte_with_libraries")]))
            subjects["--version"].append(
                (WITH_LIBRARIES, "exit", work, [str(work / "one_byte_with_libraries"), "stdout"]))

        for label, build in builds:
            libraries = shared_libraries(build / "pegola")
            print(f"{label}: {len(libraries)} shared libraries ({', '.join(libraries)}); loader: "
                  f"{loader_statistics([str(build / 'pegola'), '--version'])}")
        print(f"C program: {len(shared_libraries(work / 'one_byte'))} shared libraries; loader: "
              f"{loader_statistics([str(work / 'one_byte'), 'stdout'])}")
        if door_libraries:
            with_libraries = work / "one_byte_with_libraries"
            print(f"{WITH_LIBRARIES}: {len(shared_libraries(with_libraries))} shared libraries; loader: "
                  f"{loader_statistics([str(with_libraries), 'stdout'])}")

        missed = []
        for figure, cast in subjects.items():
            for round_number in range(1, options.rounds + 1):
                times = {label: [] for label, *_ in cast}
                faults = {label: [] for label, *_ in cast}
                seen = {label: [] for label, *_ in cast}
                for _ in range(options.samples):
                    for label, mode, folder, argv in random.sample(cast, len(cast)):
                        # A door killed after its first byte leaves its console's socket behind; the
                        # next one is to start as in a folder a door left in good order.
                        for stale in Path(folder).glob("PEGOLA-node*.sock"):
                            stale.unlink()
                        ms, minflt, status, seen_ms = timed(work, mode, folder, argv)
                        if mode == "exit" and status != 0:
                            raise lab.Stuck(f"{label} {figure} ended with status {status}")
                        times[label].append(ms)
                        faults[label].append(minflt)
                        seen[label].append(seen_ms)
                limit = lab.median(times["C program"])
                beside = lab.median(times[WITH_LIBRARIES]) if WITH_LIBRARIES in times else None
                parts = []
                for label, *_ in cast:
                    ms = times[label]
                    text = (f"{label} p50 {lab.median(ms):.3f} p90 {lab.percentile(ms, 0.9):.3f} ms")
                    if figure == "--version":
                        text += f", {lab.median(faults[label]):.0f} faults"
                    else:
                        text += f" (seen p50 {lab.median(seen[label]):.3f})"
                    if label not in ("C program", WITH_LIBRARIES):
                        ratio = lab.median(ms) / limit
                        text += f", {ratio:.2f}x"
                        if beside:
                            text += f" ({lab.median(ms) / beside:.2f}x the one with the door's libraries)"
                        if label == "door" and ratio > GOAL:
                            missed.append(f"{figure} round {round_number}")
                    parts.append(text)
                print(f"{figure:20s} round {round_number}: " + "; ".join(parts))
    finally:
        for folder in folders:
            folder.remove()
        subprocess.run(["rm", "-rf", str(work)])
    print(f"CPU pressure at the end {lab.cpu_pressure()} (a figure taken while other tasks wait for a CPU "
          "understates the ratio)")
    print(f"goal: the door's median within {GOAL}x the C program's: "
          + ("met" if not missed else "NOT met in " + ", ".join(missed)))
    return lab.verdict(options, not missed)


if __name__ == "__main__":
    sys.exit(main())

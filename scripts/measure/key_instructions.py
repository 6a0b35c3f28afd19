#!/usr/bin/env python3
"""The door's own instructions per arrow key in the game, counted by callgrind: the figure of its CPU per key
that does not change with the machine's load (the kernel's share, the wake-up and the system calls, is not in
it: answer_writes.py has the CPU per key through the process's clock, beside a C echo's).

The door runs under valgrind --tool=callgrind, started as the stand-in host starts it (a telnet socket with a
DOOR32.SYS, or a pty as standard input and output); the counts are zeroed after a few keys in the game, then
the keys are sent one by one, each awaited, and the counts dumped. Beside it, under callgrind too and on the
same kind of line, the polling echo (answer_writes.py's: it waits on its line and two more handles as a door
must and answers with as many bytes as the door), its keys taking turns with the door's. Reported per line
kind: instructions per key of both and their ratio, and the functions that take most of the door's
(inclusive).

    python3 scripts/measure/key_instructions.py [--build BUILD] [--keys 200] [--top 12]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402


def counted_build(build, work):
    """A build folder whose pegola is the real one under callgrind, writing its counts into work."""
    folder = work / "build"
    folder.mkdir()
    for entry in build.iterdir():
        if entry.name != "pegola":
            (folder / entry.name).symlink_to(entry)
    wrapper = folder / "pegola"
    wrapper.write_text("#!/bin/sh\nexec valgrind --tool=callgrind --callgrind-out-file="
                       f"{work}/callgrind.%p {build / 'pegola'} \"$@\"\n")
    wrapper.chmod(0o755)
    return folder


def counted_echo(work):
    """The polling echo under callgrind, writing its counts into work: a program Echo can start."""
    echo = lab.build_waiting_echo(work)
    wrapper = work / "counted_echo"
    wrapper.write_text("#!/bin/sh\nexec valgrind -q --tool=callgrind "
                       f"--callgrind-out-file={work}/callgrind.%p {echo} \"$@\"\n")
    wrapper.chmod(0o755)
    return str(wrapper)


def count_kind(build, echo_program, work, kind, keys):
    """The door's and the echo's callgrind dumps over the same keys, taken in turn."""
    folder = lab.Folder(build, "pegola-instructions").setup(plays="1", drop_file="door32.sys")
    host = lab.Host(build, folder, kind)
    door = host.call(1, "FAST FINGERS")
    echo = None
    try:
        lab.reach_menu(door)
        lab.enter_game(door)
        # Patient: the programs run many times slower under valgrind.
        echo = lab.Echo(echo_program, "socket" if kind == "socket" else "pty", patience=30)
        cursor = 1
        for _ in range(5):
            door.pump(0.05)
            _, cursor = lab.arrow_round_trip(door, cursor, [], patience=10)
            echo.round_trip(patience=10)
        for pid in (door.pid, echo.process.pid):
            subprocess.run(["callgrind_control", "--zero", str(pid)], check=True, capture_output=True)
        for _ in range(keys):
            door.pump(0.02)
            took, cursor = lab.arrow_round_trip(door, cursor, [], patience=10)
            if took is None:
                raise lab.Stuck("the door stopped answering arrow keys")
            door.pump(0.02)
            if echo.round_trip(patience=10) is None:
                raise lab.Stuck("the echo stopped answering")
        for pid in (door.pid, echo.process.pid):
            subprocess.run(["callgrind_control", "--dump", str(pid)], check=True, capture_output=True)
        dumps = Path(f"{work}/callgrind.{door.pid}.1"), Path(f"{work}/callgrind.{echo.process.pid}.1")
        door.send(b"Q")
        door.sees("Do you wish to see the score's (Y) / N :")
        door.send(b"n")
        door.wait_exit()
        return dumps
    finally:
        if echo is not None:
            echo.close()
        door.close()
        host.close()
        folder.remove()


def annotated(dump):
    """callgrind_annotate's rows of a dump, (inclusive count, name), PROGRAM TOTALS among them."""
    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--auto=no", "--threshold=100", str(dump)],
                            check=True, capture_output=True, text=True).stdout
    rows = [re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)", line) for line in report.splitlines()]
    return [(int(m.group(1).replace(",", "")), m.group(2)) for m in rows if m]


def total(rows):
    return next(count for count, name in rows if name == "PROGRAM TOTALS")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--top", type=int, default=12, help="functions listed per line kind")
    options = lab.parse_options(parser, keys=5, top=3)
    build = lab.build_folder(options.build)
    missing = [tool for tool in ("valgrind", "callgrind_control", "callgrind_annotate") if not shutil.which(tool)]
    if missing:
        # As answer_writes.py without strace: a figure this machine cannot give is said, not a failure.
        print(f"key_instructions: {', '.join(missing)} missing (apt-get install valgrind): no instruction counts")
        return 0
    work = Path(tempfile.mkdtemp(prefix="pegola-callgrind-"))
    try:
        counted = counted_build(build, work)
        echo_program = counted_echo(work)
        for kind in ("socket", "stdio"):
            door_dump, echo_dump = count_kind(counted, echo_program, work, kind, options.keys)
            rows = annotated(door_dump)
            door_count, echo_count = total(rows) / options.keys, total(annotated(echo_dump)) / options.keys
            line = "telnet socket" if kind == "socket" else "pty on standard input and output"
            print(f"{line}: door {door_count:,.0f} instructions per key, polling echo {echo_count:,.0f}, "
                  f"ratio {door_count / echo_count:.0f} (callgrind, {options.keys} keys each, in turn)")
            own = [(count, name) for count, name in rows if "pegola::" in name and "::main_menu" not in name
                   and "run_visit" not in name and "play_game" not in name]
            # A function shows once per source file its code came from (inlined headers); the largest is it.
            listed = []
            for count, name in own:
                function = re.sub(r"^\S+?:", "", name, count=1).split(" [")[0]
                if function not in [f for _, f in listed]:
                    listed.append((count, function))
            for count, function in listed[:options.top]:
                print(f"  {count / options.keys:8,.0f}  {function[:110]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

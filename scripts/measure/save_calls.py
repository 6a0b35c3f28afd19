#!/usr/bin/env python3
"""The system calls of one save, counted with strace: how often each file of the door's is opened, the
fsyncs, renames and flocks, from the caller's last key to the end of the visit.

One visit, as a BBS of today starts it (--stdio on a pty, a DOOR32-free Door.sys, a new caller): ENTER
through the title, the new-player note and the statistics, then 4 at the menu, which saves. The player
file, the champion file and both bulletins are the door's usual four; the caller's record is new, so the
player file and the bulletins change and the champion file does not.

    python3 scripts/measure/save_calls.py --build build [--before OLD_BUILD]
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

FILES = ["PEGOLA.dat", "champion.txt", "color.ans", "mono.txt", "PEGOLA.lck"]


def door_sys():
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "TRACE ONE", "CITY", "555", "555", "PW",
             "10", "1", "01-01-2027", "3600", "60", "GR", "23", "Y", "", "7", "01-01-2027", "0", "0", "0", "0",
             "0", "REMOTE", "COM1"]
    return "\r\n".join(lines) + "\r\n"


def pump(master, seconds):
    """Reads what the door sends for a while, as a caller's terminal would."""
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                os.read(master, 65536)
            except OSError:
                return


def count(build):
    folder = tempfile.mkdtemp(prefix="pegola-save-")
    try:
        answers = "3\nTest BBS\nAnn\nLee\n{0}/Door.sys\n{0}/color.ans\n{0}/mono.txt\n3\nU\n".format(folder)
        subprocess.run([os.path.join(build, "pegola-setup")], input=answers.encode(), cwd=folder,
                       capture_output=True, check=True)
        with open(os.path.join(folder, "Door.sys"), "w") as f:
            f.write(door_sys())
        with open(os.path.join(folder, "PEGOLA.dat"), "wb") as f:
            f.write(b'"","01-01-2027",""\r\n"OTHER","01-01-2027"," 50"\r\n')
        trace = os.path.join(folder, "trace.txt")
        master, slave = pty.openpty()
        door = subprocess.Popen(["strace", "-f", "-qq", "-s", "64", "-o", trace, "-e",
                                 "trace=openat,read,fsync,fdatasync,rename,flock",
                                 os.path.join(build, "pegola"), "--stdio", "Pegola.cfg"],
                                cwd=folder, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        pump(master, 6)
        for key in [b"\r", b"\r", b"\r", b"4"]:
            os.write(master, key)
            pump(master, 1.5)
        pump(master, 2)
        door.wait(timeout=30)
        os.close(master)
        with open(trace) as f:
            calls = f.read().splitlines()
        start = next((i for i, line in enumerate(calls) if re.search(r'read\(0, "4"', line)), None)
        if start is None:
            sys.exit("the door never read the menu's 4: " + folder)
        save = calls[start:]
        opened = {name: sum(1 for line in save if "openat(" in line and (name + '"') in line) for name in FILES}
        totals = {what: sum(1 for line in save if line.split("(")[0].split()[-1] == what)
                  for what in ["fsync", "rename", "flock", "read", "openat"]}
        return opened, totals
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="a build of the door before a change, counted beside it")
    args = parser.parse_args()
    if not shutil.which("strace"):
        print("save_calls: strace is not installed; nothing counted")
        return
    builds = [("before", os.path.abspath(args.before))] if args.before else []
    builds.append(("after" if args.before else "door", os.path.abspath(args.build)))
    rows = [(label, *count(build)) for label, build in builds]
    print("%-8s " % "" + " ".join("%13s" % name for name in FILES) + "   fsync rename flock  read openat")
    for label, opened, totals in rows:
        print("%-8s " % label + " ".join("%13d" % opened[name] for name in FILES) +
              "   %5d %6d %5d %5d %6d" % tuple(totals[w] for w in ["fsync", "rename", "flock", "read", "openat"]))


if __name__ == "__main__":
    main()

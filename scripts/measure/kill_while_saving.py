#!/usr/bin/env python3
"""Crashes and sick disks while the door saves.

SIGKILL: hundreds of visits leave from the main menu (choice 4), and each is killed at a random moment
0..1.2 times the exit path's measured length after the key. Most are LOCAL visits (the sysop's
keyboard); every tenth is a remote caller on a pty line, whose exit path also writes the bulletins.
The visit always changes both data files (the caller's date, and a champion the caller's account
beats), so that "before" and "after" differ. After each trial PEGOLA.dat and champion.txt must read
back as the door writes them (quoted CSV records, CR LF) and each be byte for byte either the state
before the visit or the state after it; so must the bulletins. The lock must not outlive the killed
door (the next trial would hang).

Full disk and read-only folder: a small tmpfs filled up and a read-only bind mount when this user may
mount (root), and in any case a preloaded shim (failing_files.c, compiled here with cc) that makes
writes fail with ENOSPC after some bytes, or creating and renaming files fail with EROFS. The door
must report a failure (on its screen; in PEGOLA.Err where that can still be written), end, and leave
the old files intact with no temporary file behind.

    python3 scripts/measure/kill_while_saving.py [--build BUILD] [--trials 300] [--remote-every 10] [--seed N]
"""

import argparse
import collections
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

HERE = Path(__file__).resolve().parent
DATA = ("PEGOLA.dat", "champion.txt")
BULLETINS = ("mono.txt", "color.ans")


def before_state(caller):
    earlier = lab.earlier_this_month()
    players = [("LAST CHAMP", earlier, " 900"), (caller, earlier, " 700"), ("SECOND BEST", earlier, " 650"),
               ("THIRD MAN", earlier, " 20")]
    champion = [("OLD TIMER", "01-01-2020", " 500")]
    return {"PEGOLA.dat": lab.records_bytes(players), "champion.txt": lab.records_bytes(champion)}


def reset(folder, state):
    for name in DATA:
        folder.write(name, state[name])
    for name in BULLETINS + ("PEGOLA.Err",):
        (folder.path / name).unlink(missing_ok=True)


def snapshot(folder):
    return {name: folder.read(name) for name in DATA + BULLETINS}


def start(build, folder, remote, env=None):
    if remote:
        door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")], env=env, keep_sysop=False,
                        read_sysop=False)
        lab.reach_menu(door)
    else:
        door = lab.Door(build, folder.path, ["LOCAL"], local=True, env=env, keep_sysop=True)
        lab.local_menu(door)
    return door


def leave_and_time(build, folder, remote, state):
    """One visit that leaves undisturbed: the files after it, and the exit path's length in seconds."""
    reset(folder, state)
    door = start(build, folder, remote)
    try:
        door.pump(0.1)
        sent = time.perf_counter()
        door.send(b"4")
        while door.running():
            door.pump(0.0005)
        length = time.perf_counter() - sent
        if door.status != 0:
            raise lab.Stuck(f"an undisturbed visit ended with status {door.status}")
        return snapshot(folder), length
    finally:
        door.close()


def kill_trial(build, folder, remote, state, delay):
    reset(folder, state)
    door = start(build, folder, remote)
    try:
        door.pump(0.1)
        sent = time.perf_counter()
        door.send(b"4")
        while time.perf_counter() - sent < delay:
            pass
        finished = not door.running()
        door.kill(signal.SIGKILL)
        door.reap()
        return finished
    finally:
        door.close()


def temporaries(folder):
    return {p.name for p in folder.path.iterdir() if p.name.endswith(".tmp")}


def judge(folder, before, after):
    """'before', 'after' or a mixture per file; a problem text when a file is neither."""
    now = snapshot(folder)
    verdict = []
    for name in DATA + BULLETINS:
        if name in DATA:
            try:
                lab.parse_records(now[name])
            except (ValueError, AttributeError) as torn:
                return None, f"{name} does not read back: {torn}"
        if now[name] == after[name]:
            verdict.append("after" if now[name] != before.get(name) else "same")
        elif now[name] == before.get(name):
            verdict.append("before")
        else:
            return None, f"{name} is neither the state before nor after: {now[name]!r}"
    return tuple(verdict), None


def kills(build, options, rng):
    folder = lab.Folder(build, "pegola-kill").setup()
    caller = "SYSOP"
    try:
        folder.write("Door.sys", lab.door_sys(caller))
        state = before_state(caller)
        expected = {}
        lengths = {}
        for remote in (False, True):
            runs = [leave_and_time(build, folder, remote, state) for _ in range(3)]
            expected[remote] = runs[0][0]
            if any(run[0] != expected[remote] for run in runs):
                raise lab.Stuck("undisturbed visits left different files")
            lengths[remote] = lab.median([run[1] for run in runs])
        after_players = lab.parse_records(expected[False]["PEGOLA.dat"])
        if (caller, lab.today(), " 700") not in after_players:
            raise lab.Stuck(f"the undisturbed visit did not save the caller: {after_players}")
        print(f"exit path after choice 4, undisturbed: LOCAL {lengths[False] * 1000:.1f} ms, "
              f"remote {lengths[True] * 1000:.1f} ms (median of 3)")

        outcomes = collections.Counter()
        problems = 0
        abandoned = set()
        for trial in range(1, options.trials + 1):
            remote = options.remote_every > 0 and trial % options.remote_every == 0
            delay = rng.uniform(0, 1.2 * lengths[remote])
            finished = kill_trial(build, folder, remote, state, delay)
            verdict, problem = judge(folder, state, expected[remote])
            if problem:
                problems += 1
                print(f"trial {trial} ({'remote' if remote else 'LOCAL'}, kill at {delay * 1000:.2f} ms): {problem}")
                continue
            data = verdict[:2]
            label = ("finished before the kill" if finished else
                     {("before", "before"): "killed, both files as before",
                      ("after", "before"): "killed, player file saved, champion file as before",
                      ("after", "after"): "killed, both files saved"}.get(data, f"killed, files {data}"))
            if data == ("before", "after"):
                problems += 1
                print(f"trial {trial}: the champion file was saved but the player file was not")
            outcomes[("remote " if remote else "LOCAL ") + label] += 1
            abandoned |= temporaries(folder)
        for label, count in sorted(outcomes.items()):
            print(f"  {count:4d}  {label}")
        # Whatever killed doors left behind must not outlive the next save that completes.
        leave_and_time(build, folder, True, state)
        left = temporaries(folder)
        data_left = [name for name in left if not name.startswith(tuple("." + b for b in BULLETINS))]
        print(f"SIGKILL trials {options.trials}: torn or foreign files {problems} (goal 0)")
        print(f"temporary files left by killed doors: {len(abandoned)}; still there after one more visit: "
              f"{len(data_left)} of the data files (goal 0), {len(left) - len(data_left)} of the bulletins")
        return problems + len(data_left)
    finally:
        folder.remove()


def compile_shim(work):
    if not shutil.which("cc"):
        sys.exit("kill_while_saving: cc is needed for the failing-files shim")
    library = work / "failing_files.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", str(library), str(HERE / "failing_files.c"), "-ldl"],
                   check=True)
    return library


def start_on_sick_disk(build, folder, remote, env):
    """The door started as start() does: (door, True) when it refused the folder at start-up instead (it
    looks there that the data files can be replaced) and ended before the menu."""
    if remote:
        door = lab.Door(build, folder.path, [str(folder.path / "Pegola.cfg")], env=env, keep_sysop=False,
                        read_sysop=False)
        step = lab.g_reach_menu(door)
    else:
        door = lab.Door(build, folder.path, ["LOCAL"], local=True, env=env, keep_sysop=True)
        step = lab.g_local_menu(door)
    while True:
        try:
            next(step)
        except StopIteration:
            return door, False
        if not door.running():
            door.pump(0.2)
            return door, True
        door.pump(0.005)


def sick_disk_visit(build, folder, remote, env, label, view=None):
    """One visit leaving from the menu on a disk that refuses; the number of problems. The folder is
    prepared through folder and the door runs in view (another, read-only, view of it) when given."""
    caller = "SYSOP" if not remote else "SICK DISK"
    folder.write("Door.sys", lab.door_sys(caller))
    state = before_state(caller)
    reset(folder, state)
    before = snapshot(folder)
    door, refused = start_on_sick_disk(build, view or folder, remote, env)
    problems = []
    try:
        if refused:
            status = door.status
        else:
            door.pump(0.1)
            door.send(b"4")
            status = door.wait_exit(30)
            door.pump(0.2)
        screen = door.screen if remote else door.sysop
        shown = screen.shows("Program failure in PEGOLA") or b"Program failure in PEGOLA" in door.sysop_bytes
        if status is None:
            problems.append("the door did not end")
        elif status == 0:
            problems.append("the door ended as if it had saved")
        if not shown:
            problems.append("no failure report on the screen")
        now = snapshot(folder)
        for name in DATA:
            if now[name] != before[name]:
                problems.append(f"{name} changed")
        left = [p.name for p in folder.path.iterdir() if p.name.endswith(".tmp")]
        if left:
            problems.append(f"temporary files left behind: {left}")
        log = folder.read("PEGOLA.Err")
        print(f"  {label}: {'refused at start-up, ' if refused else ''}exit status {status}, failure report on the screen: {'yes' if shown else 'no'}, "
              f"PEGOLA.Err: {log.decode('cp437').strip() if log else 'not written'}, "
              f"old files {'intact' if not any('changed' in p for p in problems) else 'CHANGED'}")
        for problem in problems:
            print(f"    problem: {problem}")
        return len(problems)
    finally:
        door.close()


def shim_cases(build, library):
    failures = 0
    for budget, what in ((0, "no room at all"), (40, "room for 40 bytes: the player file cut off in its first record"),
                         (150, "room for the player file but not the champion file")):
        folder = lab.Folder(build, "pegola-full").setup()
        try:
            env = {"LD_PRELOAD": str(library), "PEGOLA_SHIM_NOSPACE_AFTER": str(budget),
                   "PEGOLA_SHIM_FOLDER": str(folder.path)}
            if budget >= 150:
                failures += partial_save(build, folder, env, what)
            else:
                failures += sick_disk_visit(build, folder, False, env, f"full disk (shim, {what})")
        finally:
            folder.remove()
    folder = lab.Folder(build, "pegola-ro").setup()
    try:
        env = {"LD_PRELOAD": str(library), "PEGOLA_SHIM_READ_ONLY": "1", "PEGOLA_SHIM_FOLDER": str(folder.path)}
        failures += sick_disk_visit(build, folder, False, env, "read-only folder (shim, EROFS)")
        failures += sick_disk_visit(build, folder, True, env, "read-only folder (shim, EROFS), remote caller")
    finally:
        folder.remove()
    return failures


def partial_save(build, folder, env, what):
    """Room for the first file only: the player file is saved, the champion file fails; each file must
    still be whole, the one as after the visit, the other as before."""
    folder.write("Door.sys", lab.door_sys("SYSOP"))
    state = before_state("SYSOP")
    reset(folder, state)
    door = start(build, folder, False, env=env)
    try:
        door.pump(0.1)
        door.send(b"4")
        status = door.wait_exit(30)
        door.pump(0.2)
        shown = door.sysop.shows("Program failure in PEGOLA") or b"Program failure in PEGOLA" in door.sysop_bytes
    finally:
        door.close()
    problems = []
    try:
        players = lab.parse_records(folder.read("PEGOLA.dat"))
        champion = lab.parse_records(folder.read("champion.txt"))
        if folder.read("champion.txt") != state["champion.txt"]:
            problems.append("champion.txt changed")
        if ("SYSOP", lab.today(), " 700") not in players and folder.read("PEGOLA.dat") != state["PEGOLA.dat"]:
            problems.append("PEGOLA.dat is neither before nor after")
        saved = folder.read("PEGOLA.dat") != state["PEGOLA.dat"]
    except ValueError as torn:
        problems.append(f"a file does not read back: {torn}")
        saved = champion = None
    if not shown:
        problems.append("no failure report on the screen")
    left = [p.name for p in folder.path.iterdir() if p.name.endswith(".tmp")]
    if left:
        problems.append(f"temporary files left behind: {left}")
    print(f"  full disk (shim, {what}): exit status {status}, failure report on the screen: "
          f"{'yes' if shown else 'no'}, PEGOLA.dat {'saved' if saved else 'as before'}, champion.txt as before: "
          f"{'yes' if 'champion.txt changed' not in problems else 'NO'}")
    for problem in problems:
        print(f"    problem: {problem}")
    return len(problems)


def mount_cases(build, work):
    """A real small tmpfs filled up, and a real read-only bind mount; skipped when mounting is refused."""
    point = work / "tmpfs"
    point.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(point)],
                      capture_output=True).returncode != 0:
        print("  (mounting is not permitted here: the tmpfs and read-only mount cases are skipped)")
        return 0
    failures = 0
    try:
        folder = lab.Folder(build, "pegola-tmpfs", parent=point).setup()
        folder.write("Door.sys", lab.door_sys("SYSOP"))
        reset(folder, before_state("SYSOP"))
        # Fill what is left, block by block and then byte by byte.
        with open(point / "filler", "wb", buffering=0) as filler:
            for size in (65536, 4096, 512, 1):
                try:
                    while True:
                        filler.write(b"\0" * size)
                except OSError:
                    pass
        failures += sick_disk_visit(build, folder, False, None, "full disk (tmpfs of 256 KiB, filled up)")
    finally:
        subprocess.run(["umount", str(point)])
    source = lab.Folder(build, "pegola-rosrc").setup()
    view = work / "readonly"
    view.mkdir()
    try:
        source.write("Door.sys", lab.door_sys("SYSOP"))
        reset(source, before_state("SYSOP"))
        if subprocess.run(["mount", "--bind", str(source.path), str(view)], capture_output=True).returncode != 0:
            print("  (a bind mount is not permitted here: the read-only mount case is skipped)")
            return failures
        try:
            if subprocess.run(["mount", "-o", "remount,bind,ro", str(view)], capture_output=True).returncode != 0:
                print("  (remounting read-only is not permitted here: the read-only mount case is skipped)")
                return failures
            failures += sick_disk_visit(build, source, False, None, "read-only bind mount of the folder",
                                        view=lab.Folder.existing(build, view))
        finally:
            subprocess.run(["umount", str(view)])
    finally:
        source.remove()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--remote-every", type=int, default=10, help="every n-th trial is a remote caller")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    build = lab.build_folder(options.build)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"kill_while_saving: {lab.machine()}; seed {seed}")

    failures = kills(build, options, rng)
    work = Path(tempfile.mkdtemp(prefix="pegola-sick-"))
    try:
        print("sick disks:")
        library = compile_shim(work)
        disk_failures = shim_cases(build, library)
        if os.geteuid() == 0:
            disk_failures += mount_cases(build, work)
        else:
            print("  (not root: the tmpfs and read-only mount cases are skipped)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"sick-disk problems {disk_failures} (goal 0)")
    return 0 if failures == 0 and disk_failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

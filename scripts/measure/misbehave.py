#!/usr/bin/env python3
"""Callers who misbehave, each over a real connection from a stand-in host on 127.0.0.1 (an inherited
telnet socket with DOOR32.SYS; on a door without options, a pty as COM1), with what became of the node
and of the files:

  stalled   a caller who stops reading until the door's output backs up, then: SIGHUP from the BBS, F10
            on the sysop's keyboard, and nothing at all (the node must be free within the inactivity
            limit of 3 minutes plus one, the account saved);
  flood     10 MB (--flood-mib) of random bytes as fast as the door takes them, in the game: the door's CPU and
            memory, and whether it answers a real key afterwards;
  telnet    10 MB of telnet commands (negotiations, NOPs) and then an endless subnegotiation (sockets
            only);
  resets    connections reset (RST) or closed at random moments of the game and of the exit path,
            hundreds of times: no torn file, no lost account, no door left running;
  drop      DOOR32.SYS files the door cannot use (sockets only): the report on standard error, the exit
            status, nothing written.

    python3 scripts/measure/misbehave.py [--build BUILD] [--cases stalled,flood,telnet,resets,drop]
                                         [--resets 300] [--line socket|com] [--seed N] [--no-left-alone]
"""

import argparse
import os
import random
import signal
import socket
import struct
import sys
import termios
import fcntl
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402
import shared_board  # noqa: E402

F10 = b"\x1b[21~"
INACTIVITY = 180.0


def unread(fd):
    """Bytes waiting on the caller's end that the caller has not read."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def caller_board(build, kind, plays="3"):
    """A folder with a few players; the one who calls holds $100 from earlier this month."""
    earlier = lab.earlier_this_month()
    players = [(f"CALLER {n:03d}", earlier, 100) for n in range(1, 41)]
    return shared_board.Board(build, "pegola-misbehave", "Door.sys" if kind == "com" else "door32.sys", plays,
                              ("LAST MONTH", earlier, " 500"), players, ("OLD TIMER", "01-01-2020", " 900"))


def settle(door, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        door.pump(max(0.0, end - time.monotonic()))


def into_game(door):
    lab.reach_menu(door)
    lab.enter_game(door)


# ---------------------------------------------------------------------------------------------------


def stall(door, patience=30.0):
    """Keys that each draw an answer, never read, until the answers stop piling up on our end; returns
    how many bytes had piled up."""
    fd = door.line_master
    last, still_since = -1, time.monotonic()
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        try:
            os.write(fd, b"6")
        except BlockingIOError:
            pass
        except OSError:
            break
        time.sleep(0.005)
        now_unread = unread(fd)
        if now_unread != last:
            last, still_since = now_unread, time.monotonic()
        elif time.monotonic() - still_since > 1.0:
            return now_unread
    return last


def stalled_cases(build, kind, left_alone):
    rows, problems = [], []
    for how in ("SIGHUP", "F10") + (("left alone",) if left_alone else ()):
        board = caller_board(build, kind)
        host = lab.Host(build, board.folder, kind, sysop=True)
        name = "CALLER 001"
        # A small receive buffer on the caller's side, as a slow or stuck client has.
        door = host.call(1, name, receive_buffer=4096) if kind == "socket" else host.call(1, name)
        try:
            into_game(door)
            piled = stall(door)
            began = time.monotonic()
            if how == "SIGHUP":
                door.kill(signal.SIGHUP)
                patience = 10
            elif how == "F10":
                os.write(door.sysop_master, F10)
                patience = 10
            else:
                patience = INACTIVITY + 60 + 30
            while door.running() and time.monotonic() - began < patience:
                if door.sysop_master is not None:
                    for fd in lab.ready([door.sysop_master], 0.05):
                        door.take(fd)
                else:
                    time.sleep(0.05)
            took = time.monotonic() - began
            running = door.running()
            record = board.account_of(name)
            saved = record is not None and record[1] == lab.today()
            rows.append((how, piled, took, None if running else door.status, saved))
            if running:
                problems.append(f"stalled caller, {how}: the door still runs after {took:.0f} s")
            elif how == "left alone" and took > INACTIVITY + 60:
                problems.append(f"stalled caller left alone: the node was free only after {took:.0f} s")
            elif how == "SIGHUP" and took > 5:
                problems.append(f"stalled caller, SIGHUP: {took:.1f} s to end")
            elif how == "F10" and took > 5:
                problems.append(f"stalled caller, F10: {took:.1f} s to end")
            if how != "F10" and not saved and not running:
                problems.append(f"stalled caller, {how}: the account was not saved ({record})")
        finally:
            door.close()
            host.close()
            board.remove()
    print("stalled caller (keys sent, nothing read):")
    for how, piled, took, status, saved in rows:
        print(f"  {how:11s} {piled} bytes piled up unread; the door ended {took * 1000:.0f} ms after, status {status}, "
              f"account {'saved' if saved else 'not saved'}{' (F10 does not save)' if how == 'F10' else ''}")
    return problems


# ---------------------------------------------------------------------------------------------------


def flood(door, payload_of, total, seconds):
    """Writes total bytes of payload_of(n) as fast as the door takes them, reading all it sends back;
    returns (bytes taken, seconds, the door's CPU seconds, its peak resident set in KiB)."""
    fd = door.line_master
    cpu0 = lab.cpu_seconds(door.pid)
    began = time.monotonic()
    taken = 0
    chunk = b""
    while taken < total and time.monotonic() - began < seconds and door.running():
        if not chunk:
            chunk = payload_of(min(65536, total - taken))
        try:
            written = os.write(fd, chunk)
            taken += written
            chunk = chunk[written:]
        except BlockingIOError:
            pass
        except OSError:  # the door has gone: the flood ended the visit
            break
        for ready_fd in lab.ready(door.fds(), 0 if chunk else 0):
            door.take(ready_fd)
    took = time.monotonic() - began
    figures = lab.process_figures(door.pid) if door.running() else {}
    cpu = lab.cpu_seconds(door.pid) - cpu0 if door.running() else float("nan")
    return taken, took, cpu, figures.get("VmHWM"), figures.get("VmRSS")


def answers_a_key(door):
    """After a quiet second: does a real key still draw an answer? On the game's screen an arrow key
    moves the arrow; anywhere else ENTER does something visible."""
    settle(door, 1.0)
    if not door.running():
        return "the visit had ended"
    shown = len(door.line_bytes)
    door.send(b"6" if door.screen.shows("DONE (CALC. SCORE)") else b"\r")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and len(door.line_bytes) == shown and door.running():
        door.pump(0.05)
    return "yes" if len(door.line_bytes) > shown else "NO"


def leave(door):
    """Ends the visit as the BBS does when it has had enough: SIGHUP; the exit status."""
    if door.running():
        door.kill(signal.SIGHUP)
    return door.wait_exit(10)


def random_flood(build, kind, rng, total=10 * 1024 * 1024, seconds=120):
    """Random bytes as fast as the door takes them, from the game on: such bytes play the game out (a D
    ends a play, a CR answers a question), so the flood goes on over visit after visit until 10 MB are
    written. Each visit must end as one that was played (exit status 0) with the account in the file."""
    problems = []
    board = caller_board(build, kind, plays="9")
    host = lab.Host(build, board.folder, kind)
    name = "CALLER 003"
    written = visits = 0
    cpu = wall = 0.0
    peak = 0
    endings = {}
    began = time.monotonic()
    try:
        while written < total and time.monotonic() - began < seconds:
            door = host.call(1, name)
            try:
                into_game(door)
                fd = door.line_master
                start = time.monotonic()
                while door.running() and written < total:
                    door.sample_memory()
                    try:
                        written += os.write(fd, rng.randbytes(4096))
                    except BlockingIOError:
                        pass
                    except OSError:
                        break
                    for ready_fd in lab.ready(door.fds(), 0):
                        door.take(ready_fd)
                status = door.wait_exit(30) if written < total else leave(door)
                wall += time.monotonic() - start
                visits += 1
                if door.rusage is not None:
                    cpu += door.rusage.ru_utime + door.rusage.ru_stime
                peak = max(peak, door.peak_kib or 0)
                # The closing lines are often lost on the way: a socket closed with unread bytes in it
                # (the flood's) is reset, and the reset discards what the caller had not read yet.
                endings[status] = endings.get(status, 0) + 1
                if status != 0:
                    problems.append(f"random flood, visit {visits}: exit status {status}")
            finally:
                door.close()
            try:
                record = board.account_of(name)
            except (ValueError, TypeError) as why:
                problems.append(f"random flood: PEGOLA.dat does not read back: {why}")
                break
            if record is None:
                problems.append("random flood: the caller's account is gone")
                break
    finally:
        host.close()
        board.remove()
    print(f"  random bytes            {written / 1e6:6.2f} MB written over {visits} visits in {wall:5.1f} s of flood "
          f"({written / wall / 1e6 if wall else 0:5.2f} MB/s); door CPU {cpu:.2f} s in all "
          f"({100 * cpu / wall if wall else 0:.0f}% of a core); peak RSS at most {peak} KiB; exit statuses "
          + ", ".join(f"{st}: {n}" for st, n in sorted(endings.items(), key=str)))
    if peak > 8192:
        problems.append(f"random flood: peak RSS {peak} KiB")
    return problems


def flood_cases(build, kind, rng, telnet, total=10 * 1024 * 1024):
    problems, rows = [], []
    cases = []
    if telnet:
        options = list(range(256))

        def commands(n):
            out = bytearray()
            while len(out) < n:
                verb = rng.choice([lab.DO, lab.DONT, lab.WILL, lab.WONT, 241, 246])  # 241 NOP, 246 AYT
                out += bytes([lab.IAC, verb]) + (bytes([rng.choice(options)]) if verb >= lab.WILL else b"")
            return bytes(out[:n]) if out[n - 1:n] != b"\xff" else bytes(out[:n - 1]) + b"\xf1"

        opened = [False]

        def endless(n):
            head = b"" if opened[0] else bytes([lab.IAC, lab.SB, rng.choice([24, 31, 39, 200])])
            opened[0] = True
            return head + bytes(rng.choice(range(0, 255)) for _ in range(n - len(head)))

        cases += [("telnet commands", commands, total), ("endless subnegotiation", endless, total)]
    for label, payload, total in cases:
        board = caller_board(build, kind, plays="9")
        host = lab.Host(build, board.folder, kind)
        name = "CALLER 002"
        door = host.call(1, name)
        try:
            into_game(door)
            hwm0 = lab.process_figures(door.pid).get("VmHWM")
            taken, took, cpu, hwm, rss = flood(door, payload, total, 90)
            if label == "endless subnegotiation" and door.running():
                door.write_line(bytes([lab.IAC, lab.SE]))
            answer = answers_a_key(door)
            status = leave(door)
            try:
                records = board.records()
                torn = None
            except (ValueError, TypeError) as why:
                records, torn = [], str(why)
            record = next((r for r in records[1:] if r[0].upper() == name), None)
            rows.append((label, taken, took, cpu, hwm0, hwm, answer, status, torn, record))
            if torn:
                problems.append(f"flood of {label}: PEGOLA.dat does not read back: {torn}")
            if record is None:
                problems.append(f"flood of {label}: the caller's account is gone")
            if answer == "NO":
                problems.append(f"flood of {label}: no answer to a real key afterwards; the caller's screen:\n"
                                + door.screen.dump())
            if hwm is not None and hwm0 is not None and hwm - hwm0 > 4096:
                problems.append(f"flood of {label}: peak memory grew by {hwm - hwm0} KiB")
            if status not in (0, None) or status is None:
                problems.append(f"flood of {label}: exit status {status}")
        finally:
            door.close()
            host.close()
            board.remove()
    for label, taken, took, cpu, hwm0, hwm, answer, status, torn, record in rows:
        rate = taken / took / 1e6 if took else 0
        print(f"  {label:23s} {taken / 1e6:6.2f} MB taken in {took:5.1f} s ({rate:5.2f} MB/s), door CPU "
              f"{cpu:6.2f} s ({100 * cpu / took if took else 0:.0f}% of a core), peak RSS {hwm0} -> {hwm} KiB, "
              f"answers a real key: {answer}, exit status {status}, account {record}")
    return problems


# ---------------------------------------------------------------------------------------------------


def reset_trial(door, rng, moment, how):
    """A caller plays one play to 5 pegs ($10) and leaves; the connection goes at `moment` seconds."""
    deadline = [time.monotonic() + moment]

    def cut():
        if door.line_closed if hasattr(door, "line_closed") else door.line_master is None:
            return
        if how == "reset" and getattr(door, "caller", None) is not None:
            door.caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if isinstance(door, lab.NetDoor):
            door.hang_up()
        else:  # a pty as COM1: the line's master closed is the modem's carrier gone
            os.close(door.line_master)
            door.line_master = None

    def steps():
        try:
            yield from lab.g_reach_menu(door)
            yield from lab.g_enter_game(door)
            yield from lab.g_play_once(door, 5, 0.02)
            yield from lab.key(door, b"x", 0.02)
            yield from lab.wait_sees(door, "SORRY! YOU ARE OUT OF TURNS!")
            yield from lab.key(door, b"x", 0.02)
            yield from lab.wait_sees(door, "Do you wish to see the score's (Y) / N :")
            yield from lab.key(door, b"n", 0.02)
            yield from lab.wait_sees(door, "Door and Returning to")
        except GeneratorExit:
            raise
        return (yield from lab.wait_exit(door, 20))

    def watched():
        inner = steps()
        while True:
            if time.monotonic() >= deadline[0]:
                cut()
                inner.close()
                # Nothing more comes on the line: all that is left to see is the door ending by itself.
                return (yield from lab.wait_exit(door, 20))
            try:
                hint = next(inner)
            except StopIteration as done:
                return done.value
            yield hint if not isinstance(hint, float) else min(hint, deadline[0])

    return watched()


def resets_case(build, kind, rng, trials, batch):
    """Batches of callers on one board, each cut off at a random moment of its visit."""
    board = caller_board(build, "com" if kind == "com" else kind, plays="1")
    host = lab.Host(build, board.folder, kind)
    problems = []
    outcome = {"before the game": 0, "account as before": 0, "won and saved": 0}
    left_running = torn = lost = 0
    # The whole visit of an undisturbed caller, measured once: the moments are spread over it.
    door = host.call(1, "CALLER 040")
    start = time.monotonic()
    lab.drive(door, reset_trial(door, rng, 1e9, "close"))
    span = time.monotonic() - start
    door.close()
    done = 0
    names = [f"CALLER {n:03d}" for n in range(1, 40)]
    while done < trials:
        count = min(batch, trials - done)
        chosen = rng.sample(names, count)
        before = {r[0]: lab.account_value(r[2]) for r in board.records()[1:]}
        doors, steps = [], []
        for node, name in enumerate(chosen, start=1):
            door = host.call(node, name)
            doors.append(door)
            steps.append(reset_trial(door, rng, rng.uniform(0, span * 1.05), rng.choice(["reset", "close"])))
        results = lab.together(list(zip(doors, steps)))
        for door, name, result in zip(doors, chosen, results):
            if door.running():
                door.wait_exit(10)
            if door.status is None:
                left_running += 1
                problems.append(f"reset {name}: the door was still running 10 s after the line went")
            door.close()
        try:
            after = {r[0]: lab.account_value(r[2]) for r in board.records()[1:]}
        except (ValueError, TypeError) as why:
            torn += 1
            problems.append(f"PEGOLA.dat does not read back after a batch: {why}")
            break
        for name in before:
            if name not in after:
                lost += 1
                problems.append(f"{name}'s account is gone")
        for name in chosen:
            if name not in after:
                continue
            if after[name] == before[name]:
                outcome["account as before"] += 1
            elif after[name] == before[name] + 10:
                outcome["won and saved"] += 1
            else:
                lost += 1
                problems.append(f"{name}: {before[name]} before, {after[name]} after, not a play of $10")
        for other in set(before) - set(chosen):
            if after.get(other) != before[other]:
                problems.append(f"{other} changed without a visit")
        done += count
    leftovers = sorted(p.name for p in board.folder.path.iterdir() if p.name.endswith(".tmp"))
    print(f"resets: {done} callers cut off (RST or close) at a random moment of a visit of {span:.1f} s, "
          f"{batch} at a time: accounts as before {outcome['account as before']}, won and saved "
          f"{outcome['won and saved']}; torn files {torn}, lost accounts {lost}, doors left running {left_running}, "
          f"temporaries left {len(leftovers)}")
    host.close()
    board.remove()
    return problems


# ---------------------------------------------------------------------------------------------------


def drop_cases(build):
    board = caller_board(build, "socket")
    host = lab.Host(build, board.folder, "socket")
    problems, rows = [], []
    huge = "x" * (1 << 20)
    junk_file = board.folder.path / "not-a-socket.txt"
    junk_file.write_text("x")
    unusable = [
        ("a handle that is not open", lambda fd: lab.door32_sys("Bad Handle", 977)),
        ("a handle that is not a number", lambda fd: lab.door32_sys("Bad Handle", "socket")),
        ("a negative handle other than -1", lambda fd: lab.door32_sys("Bad Handle", -2)),
        ("a handle on a regular file", None),
        ("comm type 1 with the socket's handle", lambda fd: lab.door32_sys("Bad Kind", fd, comm=1)),
        ("comm type 7", lambda fd: lab.door32_sys("Bad Kind", fd, comm=7)),
        ("three lines", lambda fd: b"2\r\n%d\r\n115200\r\n" % fd),
        ("an empty file", lambda fd: b""),
        ("a 1 MB handle line", lambda fd: lab.door32_sys("Huge", "9" * (1 << 20))),
        ("10 MB without a line end", lambda fd: b"2" * (10 << 20)),
    ]
    # Long lines the door can use: taken whole, as in every other layout; the visit begins.
    usable = [
        ("a 1 MB name", lambda fd: lab.door32_sys(huge, fd)),
        ("a 1 MB BBS name line", lambda fd: lab.door32_sys("Huge", fd, bbs=huge)),
    ]

    def snapshot():
        return {p.name: p.read_bytes() for p in board.folder.path.iterdir() if p.is_file()}

    for label, drop in [(label, drop) for label, drop in unusable] + [(label, drop) for label, drop in usable]:
        can_use = (label, drop) in usable
        before = snapshot()
        if drop is None:
            file_fd = os.open(str(junk_file), os.O_RDONLY)
            os.set_inheritable(file_fd, True)
            door = host.call(1, "", drop=lambda fd, f=file_fd: lab.door32_sys("Bad Handle", f))
            os.close(file_fd)
        else:
            door = host.call(1, "", drop=drop)
        began = "no"
        if can_use:
            try:
                door.sees("PRESS [ENTER] TO CONTINUE", 30)
                began = "yes"
            except lab.Stuck:
                pass
            door.kill(signal.SIGHUP)
        status = door.wait_exit(30)
        error = door.stderr_text().strip()
        after = snapshot()
        changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
        door.close()
        rows.append((label, status, error, changed, began if can_use else None))
        if can_use:
            if began != "yes" or status != 0:
                problems.append(f"DOOR32.SYS with {label}: the visit began {began}, exit status {status}")
            continue
        if status in (0, None):
            problems.append(f"DOOR32.SYS with {label}: exit status {status}")
        if not error or "\n" in error:
            problems.append(f"DOOR32.SYS with {label}: standard error has {len(error.splitlines())} lines")
        if [c for c in changed if c != "PEGOLA.Err"]:
            problems.append(f"DOOR32.SYS with {label}: files changed {changed}")
    print("DOOR32.SYS the door cannot use (and two it can):")
    for label, status, error, changed, began in rows:
        print(f"  {label:38s} status {status}; {error[:150]!r}; changed: {', '.join(changed) or 'nothing'}"
              + (f"; the visit began: {began}" if began is not None else ""))
    host.close()
    board.remove()
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--cases", default="stalled,flood,telnet,resets,drop")
    parser.add_argument("--line", choices=("socket", "com"), default=None)
    parser.add_argument("--resets", type=int, default=300)
    parser.add_argument("--batch", type=int, default=20)
    parser.add_argument("--flood-mib", type=float, default=10.0, help="MiB of each flood")
    parser.add_argument("--no-left-alone", action="store_true", help="skip the 4-minute stalled case")
    parser.add_argument("--seed", type=int, default=None)
    options = lab.parse_options(parser, resets=10, batch=5, no_left_alone=True, flood_mib=0.25)
    build = lab.build_folder(options.build)
    kinds = lab.door_interface(build)
    kind = options.line or ("socket" if "socket" in kinds else "com")
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"misbehave: {lab.machine()}; line {kind}; seed {seed}")
    problems, skipped = [], []
    wanted = options.cases.split(",")
    if "stalled" in wanted:
        problems += stalled_cases(build, kind, not options.no_left_alone)
    if "flood" in wanted or "telnet" in wanted:
        if "telnet" in wanted and kind != "socket":
            skipped.append("telnet (needs a socket line)")
        print("floods (the caller reads all the door sends meanwhile):")
        if "flood" in wanted:
            problems += random_flood(build, kind, rng, int(options.flood_mib * 1024 * 1024))
        problems += flood_cases(build, kind, rng, "telnet" in wanted and kind == "socket",
                                int(options.flood_mib * 1024 * 1024))
    if "resets" in wanted:
        problems += resets_case(build, kind, rng, options.resets, options.batch)
    if "drop" in wanted:
        if "socket" in kinds:
            problems += drop_cases(build)
        else:
            skipped.append("drop (the door reads no DOOR32.SYS)")
    for problem in problems:
        print("PROBLEM: " + problem)
    for what in skipped:
        print("skipped: " + what)
    print(f"problems {len(problems)} (goal 0)" + (f", skipped {len(skipped)}" if skipped else ""))
    return 1 if problems or skipped else 0


if __name__ == "__main__":
    sys.exit(main())

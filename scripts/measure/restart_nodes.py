#!/usr/bin/env python3
"""A board that restarts: N telnet doors in one folder behind the stand-in host on 127.0.0.1, every
caller in the game, and then every caller leaving in the same instant (Q, sent on all N lines in one
pass), as when a board is restarted and every node is told to go at once. Each door's save queues at
the data lock; the figure is, for each caller, the time from its Q written on the socket to the save
done as the caller sees it: the scores question, which the door asks once the save is over. With
--leave hangup every door gets SIGHUP instead, in one pass, as from a board that restarts, and the
figure runs from the signal to the door's end (a pidfd), which follows its save: what the board's
host waits for before its SIGKILL.

Beside the doors, in alternate rounds of the one run, the C save limit (save_limit.c): N processes
started the same way on connections of the same host, each waiting for a byte; on it (sent on all N
connections in one pass, timed by the same loop) each takes one exclusive flock on the lock file, reads
the four data files, and the first 50 replace three of them with fsync as a save does. The ratio is the
door's p99 to the limit's, round by round; the doors and the limits take turns at going first.

The table starts with 30 players of this month (dated earlier) and a champion none of them beats, so
there is room for 20 newcomers; every other caller is a newcomer too, admitted when called (there was
room then), and only the first 20 saves take them: the rule of 50. After the restart the files must
hold exactly that (shared_board.py's check): every returning caller dated today, as many newcomers as
there was room for, nobody else changed, the champion as before, no file left behind. A lost visit is
a returning caller whose date is not today's, or fewer newcomers than there was room for.

Goals: 0 lost; key to saved p99 within 1.5 times the limit's in every round (--ratio-goal), and under
1 s at 1,000 nodes, under 0.3 s at 250 (--goal sets it).

    python3 scripts/measure/restart_nodes.py [--build BUILD] [--nodes 250] [--rounds 3] [--leave q|hangup]
                                             [--goal SECONDS] [--ratio-goal 1.5] [--seed N] [--smoke]
"""

import argparse
import os
import random
import resource
import select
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
import shared_board  # noqa: E402

QUESTION = b"Do you wish to see the score's (Y) / N :"
CLOSING = b"Door and Returning to"
LIMIT_SAVED = b"saved\r\n"
GOALS = {250: 0.3, 1000: 1.0}
SEEDED = 30  # players of this month in the table when the callers call: room for 20
# What the first turns of the limit replace: (player file, colour bulletin, mono bulletin). "limit" is the
# issue's: the first 50 (30 returning callers, 20 newcomers) replace all three. "own writes" replaces only what
# the door's saves of this restart do (strace of a 250-node restart: the player file 50 times, the colour
# bulletin 11 times, its top-ten dates changing, the mono bulletin once, made by the first save).
LIMITS = {"limit": (50, 50, 50), "own writes": (50, 11, 1)}
DATA_FILES = ("PEGOLA.dat", "champion.txt", "color.ans", "mono.txt")


def to_the_game(door, arrived):
    """Title, statistics and menu, into the game, where the caller waits at the board."""
    yield from lab.g_reach_menu(door)
    yield from lab.g_enter_game(door)
    arrived.append(door)


def read_until(nodes, marker, sent, patience):
    """Every node's bytes read as they come, the moment each one's marker arrives noted: ({node: seconds
    from sent[node]}, {node: the bytes read}). The bytes are only looked through here, not drawn on a
    screen, so that the loop keeps up with a thousand lines; the markers are plain text, which telnet
    leaves as it is. The doors and the limits are timed by this one loop."""
    waiting = {node.line_master: node for node in nodes}
    raw = {node: bytearray() for node in nodes}
    seen = {}
    # epoll, registered once: a poll of a thousand descriptors on every pass would itself take the
    # milliseconds being measured.
    poller = select.epoll()
    for fd in waiting:
        poller.register(fd, select.EPOLLIN)
    deadline = time.monotonic() + patience
    while waiting and time.monotonic() < deadline:
        for fd, _ in poller.poll(0.05):
            node = waiting.get(fd)
            if node is None:
                continue
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if data:
                raw[node] += data
            if not data or raw[node].find(marker, max(0, len(raw[node]) - len(data) - len(marker))) >= 0:
                if data:
                    seen[node] = time.monotonic() - sent[node]
                poller.unregister(fd)
                del waiting[fd]
    poller.close()
    return seen, raw


def leave_at_once(doors, patience, hang_up):
    """Q on every line (or SIGHUP to every door) in one pass; then the moment each caller sees the scores
    question (the closing lines). Returns ({door: seconds from its Q to the question}, the spread of the
    sends in seconds)."""
    sent = {}
    for door in doors:
        if hang_up:
            door.kill(signal.SIGHUP)
        else:
            door.send(b"q")
        sent[door] = time.monotonic()
    spread = max(sent.values()) - min(sent.values())
    if hang_up:
        return until_gone(doors, sent, patience), spread
    seen, raw = read_until(doors, QUESTION, sent, patience)
    for door, data in raw.items():  # what the caller's end of the line carried, for the steps after
        text, answer = door.telnet.receive(bytes(data))
        if answer:
            door.write_line(answer)
        door.line_bytes += text
    return seen, spread


def until_gone(doors, sent, patience):
    """{door: seconds from its signal to its end}, from pidfds."""
    poller = select.epoll()
    waiting = {}
    for door in doors:
        fd = os.pidfd_open(door.pid)
        waiting[fd] = door
        poller.register(fd, select.EPOLLIN)
    gone = {}
    deadline = time.monotonic() + patience
    while waiting and time.monotonic() < deadline:
        for fd, _ in poller.poll(0.05):
            gone[waiting[fd]] = time.monotonic() - sent[waiting[fd]]
            poller.unregister(fd)
            os.close(fd)
            del waiting[fd]
    for fd in waiting:
        os.close(fd)
    poller.close()
    return gone


def finish(doors, hang_up):
    """N to the scores question, then the closing lines and each door's end."""
    def step(door):
        if not hang_up:
            yield from lab.key(door, b"n", 0)
            yield from lab.wait_carries(door, CLOSING, 60)
        status = yield from lab.wait_exit(door, 60)
        return status
    return lab.together([(door, step(door)) for door in doors])


class Timing:
    """How the driver times a pass: above the doors in priority while it reads their lines, where it may be
    (root), so that its own turns on a busy machine do not count as the nodes' time. The nodes, started
    before, keep the default."""

    def __enter__(self):
        try:
            os.setpriority(os.PRIO_PROCESS, 0, -10)
            self.priority = "the driver at nice -10 meanwhile"
        except OSError:
            self.priority = "the driver at the default priority"
        return self

    def __exit__(self, *_):
        if self.priority.endswith("meanwhile"):
            os.setpriority(os.PRIO_PROCESS, 0, 0)


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def door_pass(build, options, rng):
    """One restart of N doors on a fresh board: its figures, and the board's folder (for the limit's files),
    removed by the caller."""
    board = shared_board.Board.seeded(build, "pegola-restart", "node1/door32.sys", SEEDED)
    host = lab.Host(build, board.folder, "socket")
    for node in range(1, options.nodes + 1):
        host.drop_file(node)
    room = board.room()
    # Every seeded player calls; the others are newcomers, each of whom finds room when calling.
    callers = [(name, what) for name, _, what in
               shared_board.plan_round(board, options.nodes, options.nodes, rng, [0], [None], [None])]
    doors, failed, lost, times, spread, load, priority = [], 0, 0, [], 0.0, "", ""
    new_ok = new_saved = 0
    try:
        began = time.monotonic()
        for node, (name, _) in enumerate(callers, start=1):
            doors.append(host.call(node, name))
        arrived = []
        results = lab.together([(door, to_the_game(door, arrived)) for door in doors])
        for door, result, (name, _) in zip(doors, results, callers):
            if isinstance(result, Exception):
                failed += 1
                print(f"{name} did not reach the game: {str(result)[:1500]}")
        ready = time.monotonic() - began
        settle = time.monotonic() + 1.0
        while time.monotonic() < settle:
            for door in arrived:
                door.pump(0)
            time.sleep(0.05)
        load = load_average()
        with Timing() as timing:
            seen, spread = leave_at_once(arrived, 120, options.leave == "hangup")
        priority = timing.priority
        times = list(seen.values())
        statuses = finish([door for door in arrived if door in seen], options.leave == "hangup")
        outcomes = []
        saved_names = set()
        try:
            saved_names = {r[0].upper() for r in lab.parse_records(board.folder.read("PEGOLA.dat") or b"")[1:]}
        except ValueError:
            pass
        by_door = dict(zip(doors, callers))
        for door, status in zip([d for d in arrived if d in seen], statuses):
            name, what = by_door[door]
            if isinstance(status, Exception) or status != 0:
                failed += 1
                print(f"{name}: {status}"[:1500])
                continue
            if what == "new":
                new_ok += 1
                if name.upper() not in saved_names:
                    continue  # admitted while there was room, not taken once the table had filled
                new_saved += 1
            outcomes.append((name, 0))
        missing = [by_door[d][0] for d in arrived if d not in seen]
        if missing:
            failed += len(missing)
            print(f"{len(missing)} callers' saves were not seen to end: {missing[:10]}")
        problems, lost = board.check(outcomes)
        if new_saved != min(room, new_ok):
            problems.append(f"{new_saved} newcomers saved, {min(room, new_ok)} expected (room {room})")
            lost += max(0, min(room, new_ok) - new_saved)
        for problem in problems[:20]:
            print("  " + problem)
        if problems and not lost:
            failed += 1
    except BaseException:
        board.remove_unless(options.keep)
        raise
    finally:
        for door in doors:
            door.close()
        host.close()
    returning = sum(1 for _, what in callers if what == "returning")
    return {"times": times, "spread": spread, "load": load, "priority": priority, "failed": failed, "lost": lost,
            "ready": ready, "visits": len(callers), "returning": returning, "new_ok": new_ok,
            "new_saved": new_saved, "room": room}, board


class LimitNode:
    """One C save limit, started on a connection of the stand-in host as a door is (its descriptor 7, standard
    input /dev/null, output and errors to /dev/null), in the limit's folder."""

    def __init__(self, program, host, folder, first_turns):
        self.caller, door_end = host.connect()
        self.line_master = self.caller.fileno()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                lab.hand_over_as_7(door_end.fileno())
                null = os.open(os.devnull, os.O_RDWR)
                for fd in (0, 1, 2):
                    os.dup2(null, fd)
                os.chdir(folder)
                os.execv(str(program), [str(program)] + [str(turns) for turns in first_turns])
            finally:
                os._exit(127)
        door_end.close()

    def send(self, data):
        os.write(self.line_master, data)

    def close(self):
        """The connection closed, which ends the limit (killed if it has not ended within 10 s); its exit
        status."""
        if self.caller is not None:
            self.caller.close()
            self.caller = None
        deadline = time.monotonic() + 10
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                deadline = float("inf")
            time.sleep(0.001)


def build_save_limit(work):
    program = Path(work) / "save_limit"
    subprocess.run(["cc", "-O2", "-Wall", "-o", str(program), str(Path(__file__).resolve().parent / "save_limit.c")],
                   check=True)
    return program


def limit_pass(program, build, options, files_from, first_turns):
    """N C save limits at once in a folder like the board's (its four data files as a restart left them, a
    subfolder per node): their figures."""
    folder = lab.Folder(build, "pegola-limit")
    for node in range(1, options.nodes + 1):
        (folder.path / f"node{node}").mkdir()
    for name in DATA_FILES:
        shutil.copyfile(files_from / name, folder.path / name)
    host = lab.Host(build, folder, "socket")
    nodes, failed = [], 0
    try:
        began = time.monotonic()
        nodes = [LimitNode(program, host, folder.path, first_turns) for _ in range(options.nodes)]
        everyone = {node: time.monotonic() for node in nodes}
        ready, raw = read_until(nodes, b"ready\r\n", everyone, 60)
        if len(ready) != len(nodes):
            silent = [bytes(raw[node])[-300:] for node in nodes if node not in ready]
            raise RuntimeError(f"{len(silent)} save limits did not start: {silent[:3]}")
        ready_after = time.monotonic() - began
        time.sleep(1.0)  # as the doors settle in the game
        load = load_average()
        with Timing() as timing:
            sent = {}
            for node in nodes:
                node.send(b"q")
                sent[node] = time.monotonic()
            spread = max(sent.values()) - min(sent.values())
            seen, raw = read_until(nodes, LIMIT_SAVED, sent, 120)
        for node in nodes:
            if node not in seen:
                failed += 1
                print(f"a save limit did not save: {bytes(raw[node])[-300:]!r}")
        turns = int.from_bytes((folder.path / "PEGOLA.lck").read_bytes()[:8] or b"\0", "little")
        if turns != len(nodes):
            failed += 1
            print(f"the limits took {turns} turns at the lock, {len(nodes)} expected")
        for name in DATA_FILES:
            if (folder.path / name).read_bytes() != (files_from / name).read_bytes():
                failed += 1
                print(f"the limits changed the bytes of {name}")
    finally:
        statuses = [node.close() for node in nodes]
        host.close()
        folder.remove()
    failed += sum(1 for status in statuses if status != 0)
    return {"times": list(seen.values()), "spread": spread, "load": load, "priority": timing.priority,
            "failed": failed, "lost": 0, "ready": ready_after}


def figures(times):
    if not times:
        return "none seen to end"
    return (f"min {min(times) * 1000:.0f} ms, p50 {lab.percentile(times, 0.5) * 1000:.0f} ms, "
            f"p99 {lab.percentile(times, 0.99) * 1000:.0f} ms, max {max(times) * 1000:.0f} ms")


def raise_limits(nodes):
    # The driver holds one socket per caller; each door is a process of the one user.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4 * nodes + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4 * nodes + 1024), hard))
    soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
    if soft != resource.RLIM_INFINITY and soft < 2 * nodes + 256:
        resource.setrlimit(resource.RLIMIT_NPROC, (min(hard, 2 * nodes + 1024) if hard != resource.RLIM_INFINITY
                                                   else 2 * nodes + 1024, hard))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", type=int, default=250)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the doors and the limit, taking turns")
    parser.add_argument("--leave", choices=("q", "hangup"), default="q",
                        help="q: every caller presses Q in the game; hangup: every door gets SIGHUP")
    parser.add_argument("--goal", type=float, default=None, help="p99 goal in seconds (0.3 at 250 nodes, 1 at 1000)")
    parser.add_argument("--ratio-goal", type=float, default=1.5, help="the door's p99 to the limit's, at most")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true")
    options = lab.parse_options(parser, nodes=SEEDED + 1, rounds=1)
    build = lab.build_folder(options.build)
    if "socket" not in lab.door_interface(build):
        print("restart_nodes: this door cannot be started on a telnet socket (it lacks the options)")
        return 1
    if options.nodes < SEEDED + 1:
        parser.error(f"--nodes must be more than the {SEEDED} seeded players")
    goal = options.goal if options.goal is not None else GOALS.get(options.nodes)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    raise_limits(options.nodes)
    hang_up = options.leave == "hangup"
    print(f"restart_nodes: {lab.machine()}; {options.nodes} nodes, {options.rounds} rounds; seed {seed}")
    print(f"load average before: {load_average()}")

    work = Path(tempfile.mkdtemp(prefix="pegola-limit-build-"))
    rows = []  # (round, "door" | "limit", figures)
    files_from = None  # a board folder as a restart left it: the limit's four data files
    try:
        program = build_save_limit(work)
        for number in range(1, options.rounds + 1):
            # Who goes first turns round; the limits need the bulletins a door's restart writes, so the doors
            # go first in the first round.
            kinds = ["door"] + list(LIMITS)
            order = kinds[(number - 1) % len(kinds):] + kinds[:(number - 1) % len(kinds)]
            for kind in order:
                if kind == "door":
                    result, board = door_pass(build, options, rng)
                    if files_from is not None:
                        files_from.remove_unless(False)
                    files_from = board
                else:
                    result = limit_pass(program, build, options, files_from.folder.path, LIMITS[kind])
                rows.append((number, kind, result))
                print(f"round {number}, {kind:10} ready after {result['ready']:.1f} s, load average {result['load']}, "
                      f"sent within {result['spread'] * 1000:.1f} ms: {figures(result['times'])}"
                      + (f"; failures {result['failed']}" if result['failed'] else "")
                      + (f"; lost {result['lost']}" if result['lost'] else ""))
    finally:
        if files_from is not None:
            files_from.remove_unless(options.keep)
        shutil.rmtree(work, ignore_errors=True)

    print()
    print(f"restart_nodes: {lab.machine()}")
    what = ("signal to gone (the door ended after its save)" if hang_up
            else "key to saved (the scores question; the limit's \"saved\")")
    print(f"{options.nodes} nodes, every {'SIGHUP' if hang_up else 'Q'} (the limit's byte) sent in one pass; "
          f"{rows[0][2]['priority'] if rows else ''}; {what}:")
    print("| round | who | load average | sent within | min | p50 | p99 | max | door's p99 / this p99 |")
    print("|---|---|---|---|---|---|---|---|---|")
    p99 = lambda times: lab.percentile(times, 0.99)  # noqa: E731
    ratios = {kind: [] for kind in LIMITS}
    for number in range(1, options.rounds + 1):
        of_round = {kind: result for n, kind, result in rows if n == number}
        door_times = of_round.get("door", {}).get("times")
        for n, kind, result in rows:
            if n != number:
                continue
            times = result["times"]
            cells = ([f"{f(times) * 1000:.0f} ms" for f in (min, lambda t: lab.percentile(t, 0.5), p99, max)]
                     if times else ["-"] * 4)
            ratio = ""
            if kind != "door" and times and door_times and p99(times) > 0:
                ratios[kind].append(p99(door_times) / p99(times))
                ratio = f"{ratios[kind][-1]:.2f}"
            who = "door" if kind == "door" else f"C {kind}"
            print(f"| {number} | {who} | {result['load']} | {result['spread'] * 1000:.1f} ms | "
                  + " | ".join(cells) + f" | {ratio} |")
    doors = [result for _, kind, result in rows if kind == "door"]
    lost = sum(r["lost"] for r in doors)
    failed = sum(r["failed"] for _, _, r in rows)
    for r in doors[:1]:
        print(f"visits a round {r['visits']}: {r['returning']} returning callers, {r['new_ok']} newcomers of whom "
              f"{r['new_saved']} taken (room {r['room']}, the rule of 50)")
    print(f"lost {lost} (goal 0), other failures {failed}")
    for kind, of_kind in ratios.items():
        print(f"the door's p99 to the C {kind}'s, round by round: {', '.join(f'{r:.2f}' for r in of_kind)}"
              + (f" (goal at most {options.ratio_goal})" if kind == "limit" else " (shown, not judged)"))
    missed = []
    if lost or failed:
        missed.append("lost visits / failures")
    door_p99s = [lab.percentile(r["times"], 0.99) for r in doors if r["times"]]
    if goal is not None and (len(door_p99s) < len(doors) or max(door_p99s, default=goal) >= goal):
        missed.append(f"key to saved p99 (goal < {goal * 1000:.0f} ms)")
    if len(ratios["limit"]) < options.rounds or max(ratios["limit"], default=0) > options.ratio_goal:
        missed.append(f"p99 within {options.ratio_goal} times the limit's")
    print("goals missed: " + ", ".join(missed) if missed else "every goal met")
    return lab.verdict(options, not any(m for m in missed if m != "lost visits / failures"),
                       checks_passed=not (lost or failed))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A board that restarts: N telnet doors in one folder behind the stand-in host on 127.0.0.1, every
caller in the game, and then every caller leaving in the same instant (Q, sent on all N lines in one
pass), as when a board is restarted and every node is told to go at once. Each door's save queues at
the data lock; the figure is, for each caller, the time from its Q written on the socket to the save
done as the caller sees it: the scores question, which the door asks once the save is over. With
--leave hangup every door gets SIGHUP instead, in one pass, as from a board that restarts, and the
figure runs from the signal to the door's end (a pidfd), which follows its save: what the board's
host waits for before its SIGKILL.

The table starts with 30 players of this month (dated earlier) and a champion none of them beats, so
there is room for 20 newcomers; every other caller is a newcomer too, admitted when called (there was
room then), and only the first 20 saves take them: the rule of 50. After the restart the files must
hold exactly that (shared_board.py's check): every returning caller dated today, as many newcomers as
there was room for, nobody else changed, the champion as before, no file left behind. A lost visit is
a returning caller whose date is not today's, or fewer newcomers than there was room for.

Goals: 0 lost; key to saved p99 under 1 s at 1,000 nodes, under 0.3 s at 250 (--goal sets it).

    python3 scripts/measure/restart_nodes.py [--build BUILD] [--nodes 250] [--leave q|hangup] [--goal SECONDS]
                                             [--seed N]
"""

import argparse
import os
import random
import resource
import select
import signal
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402
import shared_board  # noqa: E402

QUESTION = b"Do you wish to see the score's (Y) / N :"
CLOSING = b"Door and Returning to"
GOALS = {250: 0.3, 1000: 1.0}
SEEDED = 30  # players of this month in the table when the callers call: room for 20


def to_the_game(door, arrived):
    """Title, statistics and menu, into the game, where the caller waits at the board."""
    yield from lab.g_reach_menu(door)
    yield from lab.g_enter_game(door)
    arrived.append(door)


def leave_at_once(doors, patience, hang_up):
    """Q on every line (or SIGHUP to every door) in one pass; then every door's bytes read as they come,
    the moment each caller sees the scores question (the closing lines) noted. Returns ({door: seconds from its Q to the question}, the spread of
    the sends in seconds). The bytes are only looked through here, not drawn on the caller's screen, so
    that the reading loop keeps up with a thousand doors; the question is plain text, which telnet
    leaves as it is."""
    sent = {}
    marker = CLOSING if hang_up else QUESTION
    for door in doors:
        if hang_up:
            door.kill(signal.SIGHUP)
        else:
            door.send(b"q")
        sent[door] = time.monotonic()
    spread = max(sent.values()) - min(sent.values())
    if hang_up:
        return until_gone(doors, sent, patience), spread
    waiting = {door.line_master: door for door in doors}
    raw = {door: bytearray() for door in doors}
    seen = {}
    # epoll, registered once: a poll of a thousand descriptors on every pass would itself take the
    # milliseconds being measured.
    poller = select.epoll()
    for fd in waiting:
        poller.register(fd, select.EPOLLIN)
    deadline = time.monotonic() + patience
    while waiting and time.monotonic() < deadline:
        for fd, _ in poller.poll(0.05):
            door = waiting.get(fd)
            if door is None:
                continue
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if data:
                raw[door] += data
            if not data or raw[door].find(marker, max(0, len(raw[door]) - len(data) - len(marker))) >= 0:
                if data:
                    seen[door] = time.monotonic() - sent[door]
                poller.unregister(fd)
                del waiting[fd]
    poller.close()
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", type=int, default=250)
    parser.add_argument("--leave", choices=("q", "hangup"), default="q",
                        help="q: every caller presses Q in the game; hangup: every door gets SIGHUP")
    parser.add_argument("--goal", type=float, default=None, help="p99 goal in seconds (0.3 at 250 nodes, 1 at 1000)")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    build = lab.build_folder(options.build)
    if "socket" not in lab.door_interface(build):
        print("restart_nodes: this door cannot be started on a telnet socket (it lacks the options)")
        return 1
    if options.nodes < SEEDED + 1:
        parser.error(f"--nodes must be more than the {SEEDED} seeded players")
    goal = options.goal if options.goal is not None else GOALS.get(options.nodes)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    # The driver holds one socket per caller; each door is a process of the one user.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4 * options.nodes + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4 * options.nodes + 1024), hard))
    soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
    if soft != resource.RLIM_INFINITY and soft < 2 * options.nodes + 256:
        resource.setrlimit(resource.RLIMIT_NPROC, (min(hard, 2 * options.nodes + 1024) if hard != resource.RLIM_INFINITY
                                                   else 2 * options.nodes + 1024, hard))
    print(f"restart_nodes: {lab.machine()}; {options.nodes} nodes; seed {seed}")
    print(f"load average before: {open('/proc/loadavg').read().split()[:3]}")

    board = shared_board.Board.seeded(build, "pegola-restart", "node1/door32.sys", SEEDED)
    host = lab.Host(build, board.folder, "socket")
    for node in range(1, options.nodes + 1):
        host.drop_file(node)
    room = board.room()
    # Every seeded player calls; the others are newcomers, each of whom finds room when calling.
    callers = [(name, what) for name, _, what in
               shared_board.plan_round(board, options.nodes, options.nodes, rng, [0], [None], [None])]
    doors, failed, lost = [], 0, 0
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
        print(f"{len(arrived)} of {len(doors)} callers in the game after {time.monotonic() - began:.1f} s")
        settle = time.monotonic() + 1.0
        while time.monotonic() < settle:
            for door in arrived:
                door.pump(0)
            time.sleep(0.05)
        load = open("/proc/loadavg").read().split()[:3]
        # The driver reads every caller's line in one process: above the doors in priority while it times
        # them, where it may be (root), so that its own turns on a busy machine do not count as the doors'
        # time. The doors, started before, keep the default.
        try:
            os.setpriority(os.PRIO_PROCESS, 0, -10)
            priority = "the driver at nice -10 meanwhile"
        except OSError:
            priority = "the driver at the default priority"
        seen, spread = leave_at_once(arrived, 120, options.leave == "hangup")
        os.setpriority(os.PRIO_PROCESS, 0, 0) if priority.endswith("meanwhile") else None
        times = list(seen.values())
        statuses = finish([door for door in arrived if door in seen], options.leave == "hangup")
        outcomes = []
        saved_names = set()
        try:
            saved_names = {r[0].upper() for r in lab.parse_records(board.folder.read("PEGOLA.dat") or b"")[1:]}
        except ValueError:
            pass
        new_ok = new_saved = 0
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
    finally:
        for door in doors:
            door.close()
        host.close()
        board.remove_unless(options.keep)

    print()
    print(f"restart_nodes: {lab.machine()}")
    print(f"{options.nodes} nodes, every {'SIGHUP' if options.leave == 'hangup' else 'Q'} sent within {spread * 1000:.1f} ms (load average then {load}; {priority})")
    print(f"{'signal to gone (the door ended after its save)' if options.leave == 'hangup' else 'key to saved (the scores question)'} for {len(times)} callers: min {min(times) * 1000:.0f} ms, "
          f"p50 {lab.percentile(times, 0.5) * 1000:.0f} ms, p99 {lab.percentile(times, 0.99) * 1000:.0f} ms, "
          f"max {max(times) * 1000:.0f} ms" if times else "no caller's save was seen to end")
    returning = sum(1 for _, what in callers if what == "returning")
    print(f"visits {len(callers)}: {returning} returning callers, {new_ok} newcomers of whom {new_saved} taken "
          f"(room {room}, the rule of 50); lost {lost} (goal 0), other failures {failed}")
    missed = []
    if lost or failed:
        missed.append("lost visits / failures")
    if goal is not None and (not times or lab.percentile(times, 0.99) >= goal):
        missed.append(f"key to saved p99 (goal < {goal * 1000:.0f} ms)")
    print("goals missed: " + ", ".join(missed) if missed else "every goal met")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

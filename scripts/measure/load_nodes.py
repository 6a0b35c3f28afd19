#!/usr/bin/env python3
"""A board of hundreds of nodes at once behind a stand-in host on 127.0.0.1: each caller connects over
telnet, the host writes the node's DOOR32.SYS and starts the door with the socket inherited (`pegola -d
node<N>/door32.sys Pegola.cfg`, one door folder for every node). Every caller reaches the main menu and
sits there while the doors' CPU, wake-ups and memory (PSS, and Private_Dirty plus page tables beside a
C waiter's, minute_waiter.c, started at the same time and read in the same moment) are taken; then all
play one scripted game with think time between keys and leave, the key that starts each save held until every caller is
there, so the saves queue at the data lock. One extra caller, the probe, times its arrow keys in a
process of its own: first alone on the machine, then during the first round among the others.

The table starts with 30 players; in the first round more newcomers call than there is room for (each
sees room when it calls; only as many as fit are saved, the door's rule), so it fills to 50 and from
the second round the strangers are refused. After every round the files must hold exactly what the
scripts won (shared_board.py's check, as nodes_soak.py's): a lost update is a visit whose result is not in the file.

Goals: lost updates 0; total CPU of all doors idle at a prompt under 1% of one core; PSS under 1 MiB
per door; key round trip p99 under 10 ms at full load. The idle window (125 s) holds two minute ticks of
every door. Also reported: the longest wait for the data
lock at the exit path, seen from outside in /proc/locks (sampled about every 0.3 ms), and the time
from "Updating Records..." to the scores question on the caller's screen.

    python3 scripts/measure/load_nodes.py [--build BUILD] [--nodes 250] [--rounds 3] [--line socket|com]
                                          [--think 0.3] [--idle 125] [--probe-keys 200] [--seed N]
"""

import argparse
import json
import os
import random
import resource
import select
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402
import shared_board  # noqa: E402

PROBE = "Player 30"  # a seeded player kept for the probe: no other caller of a round has that name
LOCK = "PEGOLA.lck"


class Stage:
    """Holds the callers at the main menu until the figures of the idle doors are taken, and at the key
    that starts their save until all are there and the lock is watched."""

    def __init__(self, playing):
        self.playing = playing  # callers who are to reach the menu
        self.at_menu = 0
        self.go = False
        self.at_save = 0
        self.release = False
        self.probe_at_menu = False

    def drop_out(self, reached_menu, reached_save):
        self.playing -= 1
        self.at_menu -= reached_menu
        self.at_save -= reached_save


def think(rng, mean):
    return rng.uniform(0.5 * mean, 1.5 * mean)


def visit(door, caller, stage, rng, mean_think, times):
    """One caller's visit: to the menu, wait there, a game of one play, the held key, the exit path."""
    name, pegs, kind = caller
    if kind == "stranger":
        yield from lab.wait_sees(door, "PRESS [ENTER] TO CONTINUE")
        yield from lab.key(door, b"\r", think(rng, mean_think))
        yield from lab.wait_sees(door, "Sorry, there is no room available in")
        status = yield from lab.wait_exit(door)
        return None, status
    menu = save = False
    waiting = True
    try:
        yield from lab.g_reach_menu(door)
        stage.at_menu += 1
        menu = True
        while not stage.go:
            yield time.monotonic() + 0.1
        yield from lab.key(door, b"1", think(rng, mean_think))
        yield from lab.wait_sees(door, "DONE (CALC. SCORE)")
        yield from lab.wait_carries(door, b"\x1b[22;2H")
        jumps = lab.plan_jumps(lab.holes_on_screen(door.screen), pegs)
        if jumps is None:
            raise lab.Stuck(f"no way to {pegs} pegs\n{door.screen.dump()}")
        cursor = 1
        for start, _, end in jumps:
            cursor = yield from lab.g_move_arrow(door, cursor, start, think(rng, mean_think))
            yield from lab.key(door, b" ", think(rng, mean_think))
            yield from lab.wait_sees(door, "JUMP THE PEG TO WHAT POSITION?", 30)
            cursor = yield from lab.g_move_arrow(door, cursor, end, think(rng, mean_think))
            yield from lab.key(door, b" ", think(rng, mean_think))
            row, col = lab.hole_cell(end)
            yield from lab.wait_carries(door, f"\x1b[1;37;44m\x1b[{row};{col}HO".encode(), 30)
            yield from lab.wait_carries(door, b"\x1b[22;2H", 30)
        yield from lab.key(door, b"D", think(rng, mean_think))
        yield from lab.wait_sees(door, "PEG(S)!", 30)
        payout = lab.PAYOUT.get(pegs, 0)
        yield from lab.wait_sees(door, f"YOU WIN ${payout}" if payout else "NO WIN! YOU LEFT TOO MANY!", 30)
        yield from lab.key(door, b"x", think(rng, mean_think))
        yield from lab.wait_sees(door, "SORRY! YOU ARE OUT OF TURNS!")
        yield from lab.wait_carries(door, b"<PRESS A KEY TO EXIT GAME>")
        stage.at_save += 1
        save = True
        while not stage.release:
            yield
        waiting = False
        start = len(door.line_bytes)
        door.send(b"x")
        yield from lab.wait_sees(door, "Do you wish to see the score's (Y) / N :", 120)
        shown = door.arrival(b"Updating Records...", start)
        asked = door.arrival(b"Do you wish to see the score's", start)
        if shown is not None and asked is not None:
            times.append(asked - shown)
        yield from lab.key(door, b"n", think(rng, mean_think))
        yield from lab.wait_sees(door, "Door and Returning to")
        status = yield from lab.wait_exit(door)
        return payout, status
    finally:
        if waiting:
            stage.drop_out(menu, save)


# ---------------------------------------------------------------------------------------------------
# The probe: one caller in a process of its own, so that the driver of the others does not sit
# between its key and the door's answer.


def probe_visit(door, keys, gap, go):
    lab.reach_menu(door)
    yield_menu = {"menu": True}
    os.write(go[1], json.dumps(yield_menu).encode() + b"\n")
    while not lab.ready([go[0]], 0):
        door.pump(0.05)
    lab.enter_game(door)
    times, cursor = [], 1
    for _ in range(keys):
        end = time.monotonic() + gap
        while time.monotonic() < end:
            door.pump(end - time.monotonic())
        cursor = 1 if cursor == 15 else cursor + 1
        row, col = lab.hole_cell(cursor)
        arrow = f"\x1b[{row};{col - 1}H>".encode()
        start = len(door.line_bytes)
        sent = time.perf_counter()
        door.send(b"6")
        deadline = sent + 5
        while True:
            at = door.line_bytes.find(arrow, start)
            if at >= 0 and door.line_bytes.find(b"\x1b[22;2H", at) >= 0:
                times.append(time.perf_counter() - sent)
                break
            if time.perf_counter() > deadline:
                raise lab.Stuck("the probe's arrow key was not answered in 5 s")
            door.pump(0.5)
    lab.play_once(door, 14)  # D at once: no win, nothing changes but the date
    lab.finish_game(door)
    return times


def start_probe(door, keys, gap):
    """Forks the probe's own process, which plays door's caller; returns (pid, its pipe, the go pipe)."""
    results = os.pipe()
    to_child, from_parent = os.pipe(), None
    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            os.close(results[0])
            outcome = {"times": probe_visit(door, keys, gap, (to_child[0], results[1]))}
        except Exception as failure:  # noqa: BLE001 - reported by the parent
            outcome, code = {"error": str(failure)[:2000]}, 1
        os.write(results[1], json.dumps(outcome).encode() + b"\n")
        os._exit(code)
    os.close(results[1])
    os.close(to_child[0])
    door.handed_over = True
    return pid, results[0], to_child[1], from_parent


def probe_messages(fd, patience):
    """The probe's next message, read within the patience."""
    data = bytearray()
    deadline = time.monotonic() + patience
    while not data.endswith(b"\n"):
        if time.monotonic() > deadline:
            raise lab.Stuck("the probe did not report")
        if lab.ready([fd], 0.1):
            chunk = os.read(fd, 65536)
            if not chunk:
                raise lab.Stuck("the probe ended without a report")
            data += chunk
    return json.loads(data)


def g_message(fd, patience):
    """probe_messages as a caller's step, for the loop that runs the others."""
    data = bytearray()
    deadline = time.monotonic() + patience
    while not data.endswith(b"\n"):
        if time.monotonic() > deadline:
            raise lab.Stuck("the probe did not report")
        if lab.ready([fd], 0):
            chunk = os.read(fd, 65536)
            if not chunk:
                raise lab.Stuck("the probe ended without a report")
            data += chunk
        else:
            yield time.monotonic() + 0.05
    return json.loads(data)


def probe_step(door, pid, fd, stage):
    """The parent's side of the probe's visit: its reports, then its door's end."""
    try:
        yield from g_message(fd, 120)
        stage.probe_at_menu = True
        outcome = yield from g_message(fd, 600)
    except lab.Stuck as failure:
        outcome = {"error": str(failure)}
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    door.handed_over = False
    status = yield from lab.wait_exit(door, 60)
    return outcome, status


def probe_alone(build, host, keys, gap):
    """The probe with no other caller on the board."""
    door = host.call(999, PROBE)
    try:
        pid, fd, go, _ = start_probe(door, keys, gap)
        probe_messages_first = probe_messages(fd, 60)
        assert probe_messages_first.get("menu"), probe_messages_first
        os.write(go, b"g")
        outcome = probe_messages(fd, 120)
        os.waitpid(pid, 0)
        door.handed_over = False
        door.wait_exit(30)
        os.close(fd)
        os.close(go)
        if "error" in outcome:
            raise lab.Stuck("probe alone: " + outcome["error"])
        return outcome["times"], door.status
    finally:
        door.close()


# ---------------------------------------------------------------------------------------------------
# The data lock, seen from outside


def start_lock_watch(lock_path, pids):
    """A process of its own that reads /proc/locks as often as it can and notes, for each of the doors,
    when it was first and last seen waiting for the data lock (the file's flock, by its inode)."""
    results = os.pipe()
    stop = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(results[0])
            os.close(stop[1])
            inode = os.stat(lock_path).st_ino
            wanted = set(pids)
            waits, samples, started = {}, 0, time.monotonic()
            gaps = []
            last = None
            while not lab.ready([stop[0]], 0) and time.monotonic() - started < 600:
                text = open("/proc/locks").read()
                now = time.monotonic()
                if last is not None:
                    gaps.append(now - last)
                last = now
                samples += 1
                for line in text.splitlines():
                    if "->" not in line or "FLOCK" not in line:
                        continue
                    fields = line.split("->", 1)[1].split()
                    try:
                        pid_seen = int(fields[3])
                        seen_inode = int(fields[4].rsplit(":", 1)[1])
                    except (IndexError, ValueError):
                        continue
                    if seen_inode != inode or pid_seen not in wanted:
                        continue
                    first, _ = waits.get(pid_seen, (now, now))
                    waits[pid_seen] = (first, now)
                time.sleep(0.0002)
            gaps.sort()
            report = {"waits": [last - first for first, last in waits.values()], "samples": samples,
                      "gap_median": gaps[len(gaps) // 2] if gaps else None, "gap_max": gaps[-1] if gaps else None}
            os.write(results[1], json.dumps(report).encode() + b"\n")
        finally:
            os._exit(0)
    os.close(results[1])
    os.close(stop[0])
    return pid, results[0], stop[1]


def end_lock_watch(watch):
    pid, fd, stop = watch
    os.write(stop, b"x")
    report = probe_messages(fd, 30)
    os.waitpid(pid, 0)
    os.close(fd)
    os.close(stop)
    return report


# ---------------------------------------------------------------------------------------------------


def summary(values, scale=1000.0, unit="ms"):
    if not values:
        return "none"
    return (f"min {min(values) * scale:.2f} {unit}, p50 {lab.percentile(values, 0.5) * scale:.2f} {unit}, "
            f"p99 {lab.percentile(values, 0.99) * scale:.2f} {unit}, max {max(values) * scale:.2f} {unit}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", type=int, default=250, help="callers at once, the probe included")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--line", choices=lab.LINE_KINDS, default=None,
                        help="socket (default, when the door takes -d) or com (a pty as COM1)")
    parser.add_argument("--think", type=float, default=0.3, help="mean seconds between a caller's keys")
    parser.add_argument("--idle", type=float, default=125.0,
                        help="seconds every caller of the first round sits at the menu (two minute ticks' "
                             "period and more, so that two of each door's ticks fall inside)")
    parser.add_argument("--probe-keys", type=int, default=200)
    parser.add_argument("--probe-gap", type=float, default=0.05, help="seconds between the probe's keys")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true")
    options = lab.parse_options(parser, nodes=4, rounds=1, idle=1.0, think=0.1, probe_keys=10)
    build = lab.build_folder(options.build)
    kinds = lab.door_interface(build)
    kind = options.line or ("socket" if "socket" in kinds else "com")
    if kind not in kinds:
        print(f"load_nodes: this door cannot be started on a {kind} line (it lacks the options)")
        return 1
    if options.nodes < 3:
        parser.error("--nodes must be at least 3")
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4 * options.nodes + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4 * options.nodes + 1024), hard))
    print(f"load_nodes: {lab.machine()}; line {kind}; {options.nodes} nodes; think {options.think} s; seed {seed}")

    board = shared_board.Board.seeded(build, "pegola-load",
                                      "node1/Door.sys" if kind == "com" else "node1/door32.sys")
    host = lab.Host(build, board.folder, kind)
    # Every node's folder (and configuration, on COM lines) made before the first look at the folder,
    # which must hold the same files after every round.
    for node in list(range(1, options.nodes + 1)) + [999]:
        host.drop_file(node)
        if kind == "com":
            board.folder.node_configuration(node)
    missed = []
    numbers = [0]
    lost = failed = visits = refused = 0
    figures = {}
    work = Path(tempfile.mkdtemp(prefix="pegola-load-waiter-"))
    waiter_host = lab.Host(build, None, "socket")  # only its listener: the waiter takes no door folder
    waiter, waiter_caller = lab.start_minute_waiter(lab.build_minute_waiter(work), waiter_host)
    try:
        alone, status = probe_alone(build, host, options.probe_keys, options.probe_gap)
        board.players[PROBE.upper()][1] = lab.today()  # the probe's visit: no win, today's date
        problems, lost_now = board.check([])
        if problems or status != 0:
            print(f"the probe's visit alone: status {status}; {problems}")
            failed += 1
        print(f"key round trip, one door alone ({len(alone)} keys): {summary(alone)}")
        figures["alone"] = alone
        for round_number in range(1, options.rounds + 1):
            room = board.room()
            # Besides the probe: every other player returns, and the rest are newcomers (more than fit, in the
            # first round) or strangers.
            callers = shared_board.plan_round(board, options.nodes - 1, options.nodes - 2, rng, numbers,
                                              returning_pegs=[13, 12, 5, 4, 3], new_pegs=[14, 13, 5, 4],
                                              leave_out=[PROBE])
            stage = Stage(sum(1 for c in callers if c[2] != "stranger"))
            update_times = []
            began = time.monotonic()
            doors = []
            for node, (name, _, _) in enumerate(callers, start=1):
                doors.append(host.call(node, name))
            probe_door = host.call(len(callers) + 1, PROBE)
            probe_pid, probe_fd, probe_go, _ = start_probe(probe_door, options.probe_keys if round_number == 1
                                                            else 1, options.probe_gap)
            started = time.monotonic() - began
            steps = [visit(door, caller, stage, random.Random(rng.random()), options.think, update_times)
                     for door, caller in zip(doors, callers)]

            def conductor():
                """Waits until every caller sits at the menu (or was refused), takes the figures, lets
                them play, and watches the data lock once they all hold the saving key."""
                deadline = time.monotonic() + 180
                while stage.at_menu < stage.playing or not stage.probe_at_menu:
                    if time.monotonic() > deadline:
                        raise lab.Stuck(f"only {stage.at_menu} of {stage.playing} callers reached the menu")
                    yield time.monotonic() + 0.1
                pids = [d.pid for d, c in zip(doors, callers) if c[2] != "stranger" and d.status is None]
                pids.append(probe_door.pid)
                if round_number == 1:  # the figures of idle doors come from the fullest round
                    settle = time.monotonic() + 2
                    while time.monotonic() < settle:
                        yield settle
                    cpu0 = {pid: lab.cpu_seconds(pid) for pid in pids}
                    wake0 = {pid: lab.process_figures(pid)["wakeups"] for pid in pids}
                    wall0 = time.monotonic()
                    end = wall0 + options.idle
                    while time.monotonic() < end:
                        yield end
                    wall = time.monotonic() - wall0
                    cpu = sum(lab.cpu_seconds(pid) - cpu0[pid] for pid in pids)
                    after = {pid: lab.process_figures(pid) for pid in pids}
                    private = sorted(lab.private_kib(pid)["private"] for pid in pids)
                    limit = lab.private_kib(waiter)["private"]
                    wakes = sum(after[pid]["wakeups"] - wake0[pid] for pid in pids)
                    pss = sorted(after[pid].get("pss", 0) for pid in pids)
                    figures.setdefault("idle", []).append((len(pids), cpu, wall, wakes, pss, private, limit))
                stage.go = True
                os.write(probe_go, b"g")
                while stage.at_save < stage.playing:
                    yield time.monotonic() + 0.01
                watch = start_lock_watch(board.folder.path / LOCK, [d.pid for d in doors])
                breath = time.monotonic() + 0.2  # the watch's first look comes before the first save
                while time.monotonic() < breath:
                    yield breath
                stage.release = True
                return watch

            results = lab.together([(probe_door, conductor())] + list(zip(doors, steps))
                                   + [(probe_door, probe_step(probe_door, probe_pid, probe_fd, stage))])
            took = time.monotonic() - began
            watch, results, probe_result = results[0], results[1:-1], results[-1]
            lock = end_lock_watch(watch) if isinstance(watch, tuple) else None
            if not isinstance(watch, tuple):
                print(f"round {round_number}: the conductor failed: {watch}")
                failed += 1
            os.close(probe_fd)
            os.close(probe_go)
            outcomes = []
            saved_names = set()
            data = board.folder.read("PEGOLA.dat") or b""
            try:
                saved_names = {r[0].upper() for r in lab.parse_records(data)[1:]}
            except ValueError:
                pass
            new_ok = new_saved = 0
            for node, (caller, result) in enumerate(zip(callers, results), start=1):
                name, pegs, what = caller
                if isinstance(result, Exception) or result[1] != 0:
                    failed += 1
                    print(f"round {round_number} node {node} ({name}): "
                          f"{result if isinstance(result, Exception) else f'exit status {result[1]}'}"[:3000])
                    continue
                payout, _ = result
                if what == "new":
                    new_ok += 1
                    if name.upper() not in saved_names:
                        continue  # admitted while there was room, not saved once the table had filled
                    new_saved += 1
                outcomes.append((name, payout))
            if isinstance(probe_result, Exception) or "error" in probe_result[0] or probe_result[1] != 0:
                failed += 1
                print(f"round {round_number}: the probe failed: {probe_result}")
            else:
                outcomes.append((PROBE, 0))
                if round_number == 1:
                    figures["loaded"] = probe_result[0]["times"]
            for door in doors + [probe_door]:
                door.close()
            problems, lost_now = board.check(outcomes)
            if new_saved != min(room, new_ok):
                problems.append(f"{new_saved} newcomers saved, {min(room, new_ok)} expected (room {room})")
                lost_now += max(0, min(room, new_ok) - new_saved)
            lost += lost_now
            visits += len([r for r in results if not isinstance(r, Exception)]) + 1
            refused += sum(1 for c in callers if c[2] == "stranger")
            print(f"round {round_number}: {len(callers) + 1} callers (started in {started:.1f} s), done in {took:.1f} s; "
                  f"{sum(1 for c in callers if c[2] == 'returning')} returning, {new_ok} newcomers of whom "
                  f"{new_saved} saved (room {room}), {sum(1 for c in callers if c[2] == 'stranger')} strangers "
                  f"refused; {len(board.players)} players, champion {board.champion[0]} "
                  f"{board.champion[2].strip()}; {'files as expected' if not problems else str(len(problems)) + ' problems'}")
            for problem in problems[:20]:
                print("  " + problem)
            if problems and not lost_now:
                failed += 1
            if lock:
                waits = lock["waits"]
                print(f"  data lock at the exit path: {len(waits)} doors seen waiting, longest wait "
                      f"{max(waits) * 1000 if waits else 0:.1f} ms, median {lab.median(waits) * 1000 if waits else 0:.1f} ms "
                      f"({lock['samples']} looks at /proc/locks, {lock['gap_median'] * 1e3:.2f} ms apart, at most "
                      f"{lock['gap_max'] * 1e3:.2f} ms)")
                figures.setdefault("lock", []).append(max(waits) if waits else 0.0)
            if update_times:
                print(f"  \"Updating Records...\" to the scores question: {summary(update_times)}")
                figures.setdefault("update", []).append(max(update_times))
    finally:
        os.kill(waiter, signal.SIGKILL)
        os.waitpid(waiter, 0)
        waiter_caller.close()
        waiter_host.close()
        shutil.rmtree(work, ignore_errors=True)
        host.close()
        board.remove_unless(options.keep)

    print()
    print(f"load_nodes: {lab.machine()}; line {kind}")
    print(f"rounds {options.rounds}, visits {visits} (of which {refused} refused strangers), "
          f"lost updates {lost} (goal 0), other failures {failed}")
    for count, cpu, wall, wakes, pss, private, limit in figures.get("idle", []):
        share = 100.0 * cpu / wall
        print(f"idle at the menu: {count} doors, {cpu * 1000:.1f} ms CPU in {wall:.1f} s = {share:.3f}% of one core "
              f"for all (goal < 1%), {wakes / wall:.1f} wake-ups/s in all ({wakes / wall / count:.2f} per door)")
        print(f"PSS per door: median {lab.median(pss):.0f} KiB, max {max(pss)} KiB (goal < 1024 KiB)")
        print(f"private memory per door (Private_Dirty + page tables): median {lab.median(private):.0f} KiB, "
              f"max {max(private)} KiB; the C waiter's {limit} KiB; ratio of the median {lab.median(private) / limit:.2f}")
        if share >= 1.0:
            missed.append(f"idle CPU {share:.3f}%")
        if max(pss) >= 1024:
            missed.append(f"PSS {max(pss)} KiB")
    loaded = figures.get("loaded", [])
    print(f"key round trip alone:        {summary(figures.get('alone', []))}")
    print(f"key round trip at full load: {summary(loaded)} (goal p99 < 10 ms)")
    if not loaded or lab.percentile(loaded, 0.99) >= 0.010:
        missed.append("key round trip p99")
    if figures.get("lock"):
        print(f"longest data-lock wait at the exit path: {max(figures['lock']) * 1000:.1f} ms (no goal)")
    if figures.get("update"):
        print(f"longest \"Updating Records...\" to scores question: {max(figures['update']) * 1000:.1f} ms")
    print("goals missed: " + ", ".join(missed) if missed else "every goal met")
    if lost or failed:
        print("checks failed: lost updates or failures")
    return lab.verdict(options, not missed, lost == 0 and failed == 0)


if __name__ == "__main__":
    sys.exit(main())

"""A league of many boards on this machine, star topology: each board a door folder set up by the real
pegola-setup with a full ranking (50 players), its own binkd daemon on a free port of 127.0.0.1, the hub
linked to every member and each member to the hub alone, with a session password each.

A round is what the README's cron line does on every board: league send on every board, then each member
polls the hub (binkd -p -P, eight at a time), then league receive on every board. After each round every
board's league show json is compared. Figures: the rounds until every board shows the same table with
every board in it (goal: within two rounds after the last send), the bytes carried per board per round
(from the members' binkd logs: what each session sent and received), and the time of one
receive-and-merge of 50 full reports at a hub of 50 members (goal: under 50 ms), taken apart from the
rounds on a board of its own whose inbound holds 50 reports written in the documented format, as the
wall time of the whole pegola-sysop process (start, settings, 50 files read and parsed, the merge, the
state and bulletins written and synced, the 50 reports removed) with the hub's forwarding turned off by
an outbound it cannot use; a member's receive of the whole 51-board state from its hub is timed the same
way.

    python3 scripts/measure/league.py --build build [--boards 50] [--rounds 4] [--keep]
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

LEAGUE = "Measure League"
SESSION = re.compile(r"done \(to [^,]+, OK, S/R: \d+/\d+ \((\d+)/(\d+) bytes\)\)")


def binkd_program():
    for folder in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/usr/local/sbin"]:
        if folder and os.access(os.path.join(folder, "binkd"), os.X_OK):
            return os.path.join(folder, "binkd")
    sys.exit("binkd is needed: bash scripts/install-dependencies.sh --tests")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Board:
    def __init__(self, build, root, node, players, rng):
        self.build = build
        self.node = node
        self.address = f"1:1/{node}"
        self.name = f"Board {node:02d}"
        self.root = root / f"board{node:02d}"
        self.door = lab.Folder(build, "door", parent=None)
        shutil.move(str(self.door.path), str(self.root))
        self.door.path = self.root
        self.door.setup()
        self.ftn = self.root / "ftn"
        for sub in ("outb", "inb", "inb-insecure", "partial"):
            (self.ftn / sub).mkdir(parents=True, exist_ok=True)
        today = lab.today()
        table = sorted(((f"B{node:02d} Player {i:02d}", rng.randrange(0, 100000)) for i in range(1, players + 1)),
                       key=lambda p: -p[1])
        self.door.write("PEGOLA.dat", lab.records_bytes([("", today, "")] + [(n, today, lab.account_text(a))
                                                                             for n, a in table]))
        self.port = free_port()
        self.nodes = []
        self.daemon = None

    def link(self, other, password):
        self.nodes.append(f"node {other.address}@fidonet 127.0.0.1:{other.port} {password}")

    def settings(self, role_lines):
        self.door.write("league.cfg", "\n".join([
            f"league {LEAGUE}", f"address {self.address}", f"board {self.name}", *role_lines,
            f"outbound {self.ftn / 'outb'}", f"inbound {self.ftn / 'inb'}", "colour-bulletin league.ans",
            "plain-bulletin league.txt"]) + "\n")

    def start(self, binkd):
        config = self.ftn / "binkd.cfg"
        config.write_text("\n".join([
            f"domain fidonet {self.ftn / 'outb'} 1", f"address {self.address}@fidonet", f'sysname "{self.name}"',
            'sysop "Ann Lee"', 'location "127.0.0.1"', "nodeinfo TCP,BINKP", f"listen 127.0.0.1:{self.port}",
            f"inbound {self.ftn / 'inb'}", f"inbound-nonsecure {self.ftn / 'inb-insecure'}",
            f"temp-inbound {self.ftn / 'partial'}", f"log {self.ftn / 'binkd.log'}", "loglevel 4", *self.nodes]) + "\n")
        self.daemon = subprocess.Popen([binkd, "-s", "-q", str(config)], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        give_up = time.monotonic() + 10
        while f"listen on 127.0.0.1:{self.port}" not in self.log():
            if time.monotonic() > give_up:
                raise RuntimeError(f"binkd of {self.address} does not listen")
            time.sleep(0.01)

    def stop(self):
        if self.daemon:
            self.daemon.send_signal(signal.SIGTERM)
            try:
                self.daemon.wait(5)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()

    def log(self):
        try:
            return (self.ftn / "binkd.log").read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def league(self, *words):
        done = subprocess.run([str(self.build / "pegola-sysop"), "--folder", str(self.root), "league", *words],
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"{self.address} league {' '.join(words)}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def poll(self, binkd, hub):
        subprocess.run([binkd, "-p", "-q", "-P", hub.address, str(self.ftn / "binkd.cfg")],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=True)


def report_bytes(sender, nodes, players, rng, month):
    """A report from sender with a full section for each of nodes, as the README documents it, by hand."""
    today = lab.today()
    lines = ["PEGOLA LEAGUE REPORT 1", f"league\t{LEAGUE}", f"from\t1:1/{sender}", f"serial\t{1000 + sender}",
             f"boards\t{len(nodes)}"]
    for node in nodes:
        accounts = sorted((rng.randrange(0, 100000) for _ in range(players)), reverse=True)
        lines.append(f"board\t1:1/{node}\t{month}\t{1000 + node}\t{players}\tBoard {node:02d}")
        lines += [f"player\t{rank}\t{a}\t{today}\tB{node:02d} Player {rank:02d}" for rank, a in enumerate(accounts, 1)]
    lines.append("end")
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def time_receive(build, root, members, players, runs, rng, forward):
    """The hub's receive of one full report from each of its members (forwarding them on, or with its
    folder of outgoing reports a file, so that the forward fails at once and the receive and merge alone
    are timed), and a member's of the whole state."""
    month = lab.today()[6:10] + "-" + lab.today()[0:2]
    hub = root / ("merge-hub-forwarding" if forward else "merge-hub")
    hub.mkdir()
    (hub / "inb").mkdir()
    (hub / "outb").mkdir()
    (hub / "PEGOLA.dat").write_bytes(lab.records_bytes([("", lab.today(), "")]))
    (hub / "champion.txt").write_bytes(lab.records_bytes([("", "", "")]))
    (hub / "league.cfg").write_text("\n".join(
        [f"league {LEAGUE}", "address 1:1/1", "board Board 01", "role hub"] +
        [f"member 1:1/{n}" for n in range(2, members + 2)] +
        [f"outbound {hub / 'outb'}", f"inbound {hub / 'inb'}", "colour-bulletin league.ans",
         "plain-bulletin league.txt"]) + "\n")
    reports = {f"{0x10000 + n:08x}.001": report_bytes(n, [n], players, rng, month) for n in range(2, members + 2)}
    hub_times, sizes = [], sum(len(b) for b in reports.values())
    for _ in range(runs):
        shutil.rmtree(hub / "league", ignore_errors=True)
        shutil.rmtree(hub / "outb", ignore_errors=True)
        (hub / "outb").mkdir()
        if not forward:
            (hub / "league").mkdir()
            (hub / "league" / "outgoing").write_text("a file: no report can be written here\n")
        for name, data in reports.items():
            (hub / "inb" / name).write_bytes(data)
        start = time.perf_counter()
        done = subprocess.run([str(build / "pegola-sysop"), "--folder", str(hub), "league", "receive"],
                              capture_output=True)
        hub_times.append(time.perf_counter() - start)
        took = done.stdout.decode()
        if f"took {members} reports" not in took:
            raise RuntimeError("the timed receive did not take every report: " + took + done.stderr.decode())

    if forward:
        return hub_times, [], sizes, 0
    member = root / "merge-member"
    shutil.copytree(hub, member, ignore=shutil.ignore_patterns("league", "inb", "outb"))
    (member / "inb").mkdir()
    (member / "outb").mkdir()
    (member / "league.cfg").write_text("\n".join(
        [f"league {LEAGUE}", "address 1:1/2", "board Board 02", "role member", "hub 1:1/1",
         f"outbound {member / 'outb'}", f"inbound {member / 'inb'}", "colour-bulletin league.ans",
         "plain-bulletin league.txt"]) + "\n")
    whole = report_bytes(1, range(1, members + 2), players, rng, month)
    member_times = []
    for _ in range(runs):
        shutil.rmtree(member / "league", ignore_errors=True)
        (member / "inb" / "00010001.zzz").write_bytes(whole)
        shutil.rmtree(member / "outb", ignore_errors=True)
        (member / "outb").mkdir()
        start = time.perf_counter()
        done = subprocess.run([str(build / "pegola-sysop"), "--folder", str(member), "league", "receive"],
                              capture_output=True)
        member_times.append(time.perf_counter() - start)
        if "took 1 report" not in done.stdout.decode():
            raise RuntimeError("the member's timed receive took nothing: " + done.stdout.decode() + done.stderr.decode())
    return hub_times, member_times, sizes, len(whole)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--boards", type=int, default=50)
    parser.add_argument("--players", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--runs", type=int, default=7, help="timed receives")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--keep", action="store_true")
    args = lab.parse_options(parser, boards=3, players=5, rounds=2, runs=1)
    build = lab.build_folder(args.build)
    binkd = binkd_program()
    rng = random.Random(args.seed)
    print(lab.machine())
    print(f"{args.boards} boards, {args.players} players each, star topology, seed {args.seed}")

    root = Path(tempfile.mkdtemp(prefix="pegola-league-"))
    boards = [Board(build, root, n, args.players, rng) for n in range(1, args.boards + 1)]
    hub, members = boards[0], boards[1:]
    missed = converged_in_time = False
    try:
        for member in members:
            password = f"pw{member.node}"
            hub.link(member, password)
            member.link(hub, password)
            member.settings(["role member", f"hub {hub.address}"])
        hub.settings(["role hub"] + [f"member {m.address}" for m in members])
        for board in boards:
            board.start(binkd)

        converged_after = None
        print("round  converged  boards shown (min)  member bytes/round (median, max)  hub bytes/round  wall s")
        for round_number in range(1, args.rounds + 1):
            started = time.monotonic()
            log_marks = {m.address: len(m.log()) for m in members}
            for board in boards:
                board.league("send")
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                list(pool.map(lambda m: m.poll(binkd, hub), members))
            for board in boards:
                board.league("receive")
            carried = []
            for m in members:
                new = m.log()[log_marks[m.address]:]
                carried.append(sum(int(s) + int(r) for s, r in SESSION.findall(new)))
            shown = [board.league("show", "json") for board in boards]
            tables = [json.loads(text) for text in shown]
            fewest = min(len(t["boards"]) for t in tables)
            converged = len(set(shown)) == 1 and fewest == args.boards
            if converged and converged_after is None:
                converged_after = round_number
            print(f"{round_number:5}  {'yes' if converged else 'no':9}  {fewest:18}  "
                  f"{statistics.median(carried):14.0f} {max(carried):10}  {sum(carried):19}  "
                  f"{time.monotonic() - started:6.1f}")
        if converged_after is None or converged_after > 2:
            print(f"check failed: converged after {converged_after} rounds (within 2 after the last send)")
        else:
            converged_in_time = True
            print(f"every board shows the same table of {args.boards} boards after round {converged_after}; "
                  "every ranking was sent in round 1: goal met")
    finally:
        for board in boards:
            board.stop()

    hub_times, member_times, size, whole = time_receive(build, root, 50, args.players, args.runs, rng, False)
    print(f"hub receive and merge of 50 full reports ({size} bytes), its forward failing at once: median "
          f"{statistics.median(hub_times) * 1000:.1f} ms, min {min(hub_times) * 1000:.1f} ms, "
          f"max {max(hub_times) * 1000:.1f} ms over {args.runs}")
    forwarding, _, _, _ = time_receive(build, root, 50, args.players, args.runs, rng, True)
    print(f"the same with the whole league forwarded to the 50 members: median "
          f"{statistics.median(forwarding) * 1000:.1f} ms, min {min(forwarding) * 1000:.1f} ms")
    print(f"member receive of the 51-board state ({whole} bytes): median "
          f"{statistics.median(member_times) * 1000:.1f} ms, min {min(member_times) * 1000:.1f} ms")
    if statistics.median(hub_times) >= 0.050:
        print("goal missed: a receive-and-merge of 50 reports takes 50 ms or more")
        missed = True
    if args.keep:
        print(f"kept: {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    return lab.verdict(args, not missed, converged_in_time)


if __name__ == "__main__":
    sys.exit(main())

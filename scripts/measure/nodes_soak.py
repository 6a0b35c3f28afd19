#!/usr/bin/env python3
"""Several nodes at once: N door processes started together in one shared door folder, round after
round, each with its own configuration file (node<N>.cfg), drop file (node<N>/Door.sys), caller and
pty line. Each caller plays one play of known winnings (down to 5, 4 or 3 pegs: $10, $50, $300; a
new player may also press D at once: $0) and leaves; some callers are new players, some return under
their name in another letter case, and once the table is full a stranger is refused. The key that
ends each game (and starts that door's save) is held until every caller of the round has reached it,
and then sent on all lines at once, so that the saves contend for the data lock.

After every round: every visit's result is in PEGOLA.dat (ranking order, at most 50 players, no name
twice), the champion is the true maximum, nothing else changed (the header, every record of a player
who did not visit, no file left behind), and the mono bulletin lists the file's top ten. A lost update
is a visit whose result is not in the file.

    python3 scripts/measure/nodes_soak.py [--build BUILD] [--nodes 16] [--rounds 6] [--seed N]
"""

import argparse
import random
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

TABLE_ROOM = 50
SEEDED = 30


class Barrier:
    """Holds the callers until all have arrived, so that their doors start saving at one moment."""

    def __init__(self, parties):
        self.parties = parties
        self.arrived = 0
        self.released_at = None

    def wait(self):
        self.arrived += 1
        while self.arrived < self.parties:
            yield
        if self.released_at is None:
            self.released_at = time.monotonic()

    def drop_out(self):
        self.parties -= 1


def playing_visit(door, pegs_left, barrier):
    """A game of one play; the key that ends it, which starts the save, is held for the barrier."""
    waiting = True
    try:
        yield from lab.g_reach_menu(door)
        yield from lab.g_enter_game(door)
        payout = yield from lab.g_play_once(door, pegs_left)
        yield from lab.key(door, b"x")
        yield from lab.wait_sees(door, "SORRY! YOU ARE OUT OF TURNS!")
        yield from lab.wait_carries(door, b"<PRESS A KEY TO EXIT GAME>")
        breath = time.monotonic() + 0.1
        while time.monotonic() < breath:
            yield
        waiting = False
        yield from barrier.wait()
        door.send(b"x")
        yield from lab.wait_sees(door, "Do you wish to see the score's (Y) / N :")
        yield from lab.key(door, b"n")
        yield from lab.wait_sees(door, "Door and Returning to")
        status = yield from lab.wait_exit(door)
        return payout, status
    finally:
        if waiting:
            barrier.drop_out()


def refused_visit(door):
    yield from lab.wait_sees(door, "PRESS [ENTER] TO CONTINUE")
    yield from lab.key(door, b"\r")
    yield from lab.wait_sees(door, "Sorry, there is no room available in")
    status = yield from lab.wait_exit(door)
    return None, status


def expected_names(records):
    return {name.upper(): (name, date, account) for name, date, account in records}


class Board:
    """The shared folder and what it must hold."""

    def __init__(self, build, nodes, label="pegola-soak", drop_file="node1/Door.sys", own_configurations=True):
        self.folder = lab.Folder(build, label).setup(drop_file=drop_file, plays="1")
        self.drop_files = {}
        self.configurations = {}
        for node in range(1, nodes + 1 if own_configurations else 1):
            self.configurations[node], self.drop_files[node] = self.folder.node_configuration(node)
        earlier = lab.earlier_this_month()
        self.header = ("LAST MONTH", earlier, " 1200")
        rng = random.Random(7)
        self.players = {}  # upper-case name -> [stored name, date, account]
        for i in range(1, SEEDED + 1):
            name = f"Player {i:02d}"
            self.players[name.upper()] = [name, earlier, rng.randrange(0, 190) * 10]
        self.champion = ("OLD CHAMPION", "07-04-2019", " 1950")
        self.write_state()
        self.expected_files = None

    def write_state(self):
        table = sorted(self.players.values(), key=lambda p: -p[2])
        self.folder.write("PEGOLA.dat", lab.records_bytes(
            [self.header] + [(name, date, lab.account_text(account)) for name, date, account in table]))
        self.folder.write("champion.txt", lab.records_bytes([self.champion]))

    def check(self, visits):
        """Problems found in the files after a round of visits [(name, payout or None)]."""
        problems, lost = [], 0
        try:
            records = lab.parse_records(self.folder.read("PEGOLA.dat"))
            champion = lab.parse_records(self.folder.read("champion.txt"))
        except (ValueError, TypeError) as torn:
            return [f"a data file does not read back: {torn}"], len(visits)
        if records[0] != self.header:
            problems.append(f"the header changed: {records[0]}")
        players = records[1:]
        if len(players) > TABLE_ROOM:
            problems.append(f"{len(players)} players, more than {TABLE_ROOM}")
        accounts = [lab.account_value(account) for _, _, account in players]
        if accounts != sorted(accounts, reverse=True):
            problems.append("the players are not in ranking order")
        found = {}
        for record in players:
            if record[0].upper() in found:
                problems.append(f"{record[0]} is in the file twice")
            found[record[0].upper()] = record
        today = lab.today()
        visited = {}
        for name, payout in visits:
            if payout is None:
                continue
            key = name.upper()
            stored = self.players.setdefault(key, [name, today, 0])
            stored[1] = today
            stored[2] += payout
            visited[key] = stored
        for key, (name, date, account) in self.players.items():
            want = (name, date, lab.account_text(account))
            if found.get(key) != want:
                if key in visited:
                    lost += 1
                    problems.append(f"lost update: {want} expected, {found.get(key)} in the file")
                else:
                    problems.append(f"changed without a visit: {want} became {found.get(key)}")
        for key in found:
            if key not in self.players:
                problems.append(f"unexpected player {found[key]}")
        for name, payout in visits:
            if payout is None and name.upper() in found:
                problems.append(f"the refused stranger {name} is in the file")
        best = max([account for _, _, account in self.players.values()] + [lab.account_value(self.champion[2])])
        if len(champion) != 1 or lab.account_value(champion[0][2]) != best:
            problems.append(f"champion {champion} is not the maximum {best}")
        elif best > lab.account_value(self.champion[2]):
            holders = {p[0] for p in self.players.values() if p[2] == best}
            if champion[0][0] not in holders or champion[0][1] != today:
                problems.append(f"champion {champion[0]} is not a player holding {best} today")
        elif champion[0] != self.champion:
            problems.append(f"champion {champion[0]} changed without being beaten")
        mono = (self.folder.read("mono.txt") or b"").decode("cp437")
        for place, (name, _, _) in enumerate(players[:10], start=1):
            line = f"{place:2d}. {name}"
            if line not in mono:
                problems.append(f"the mono bulletin lacks {line!r}")
        left_behind = sorted(p.name for p in self.folder.path.iterdir() if p.name.endswith(".tmp"))
        if left_behind:
            problems.append(f"files left behind: {left_behind}")
        files = sorted(p.name for p in self.folder.path.iterdir())
        if self.expected_files is None:
            self.expected_files = files
        elif files != self.expected_files:
            problems.append(f"the folder's files changed: {files}")
        # Carry on from what the files hold, so that each round is judged on its own.
        if len(champion) == 1:
            self.champion = champion[0]
        self.players = {r[0].upper(): [r[0], r[1], lab.account_value(r[2])] for r in players}
        return problems, lost


def plan_round(board, nodes, rng, newcomers, new_per_round):
    """(caller name as the drop file gives it, pegs left or None for a refused stranger, is new)."""
    room = TABLE_ROOM - len(board.players)
    fresh = min(room, new_per_round)
    callers = []
    for _ in range(fresh):
        newcomers[0] += 1
        callers.append((f"Newcomer {newcomers[0]:02d}", rng.choice([14, 5, 4, 3]), True))
    if room == 0:
        newcomers[0] += 1
        callers.append((f"Stranger {newcomers[0]:02d}", None, True))
    returning = rng.sample(sorted(board.players.values()), nodes - len(callers))
    for name, _, _ in returning:
        shown = name.lower() if rng.random() < 0.25 else name
        callers.append((shown, rng.choice([5, 4, 3]), False))
    rng.shuffle(callers)
    return callers


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--new-per-round", type=int, default=5)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the shared folder for a look afterwards")
    options = parser.parse_args()
    build = lab.build_folder(options.build)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"nodes_soak: {lab.machine()}; seed {seed}")

    board = Board(build, options.nodes)
    newcomers = [0]
    visits = lost = refused = failed = 0
    try:
        for round_number in range(1, options.rounds + 1):
            callers = plan_round(board, options.nodes, rng, newcomers, options.new_per_round)
            for node, (name, _, _) in enumerate(callers, start=1):
                board.drop_files[node].write_bytes(lab.door_sys(name))
            began = time.monotonic()
            doors = [lab.Door(build, board.folder.path, [str(board.configurations[node])], keep_sysop=False,
                              read_sysop=False)
                     for node in range(1, len(callers) + 1)]
            barrier = Barrier(sum(1 for _, pegs, _ in callers if pegs is not None))
            steps = [playing_visit(door, pegs, barrier) if pegs is not None else refused_visit(door)
                     for door, (_, pegs, _) in zip(doors, callers)]
            results = lab.together(list(zip(doors, steps)))
            took = time.monotonic() - began
            ends = [door.ended_at for door in doors if door.ended_at is not None]
            saving = (max(ends) - barrier.released_at) * 1000 if barrier.released_at and ends else float("nan")
            outcomes = []
            for node, ((name, pegs, _), result) in enumerate(zip(callers, results), start=1):
                if isinstance(result, Exception) or result[1] != 0:
                    failed += 1
                    print(f"round {round_number} node {node} ({name}): "
                          f"{result if isinstance(result, Exception) else f'exit status {result[1]}'}")
                    # A visit that went wrong is not counted; its caller is left out of the check.
                    continue
                payout, _ = result
                if pegs is not None and payout != lab.PAYOUT.get(pegs, 0):
                    print(f"round {round_number} node {node}: paid {payout}, planned {pegs} pegs")
                outcomes.append((name, payout))
            for door in doors:
                door.close()
            problems, lost_now = board.check(outcomes)
            visits += len(outcomes)
            refused += sum(1 for _, payout in outcomes if payout is None)
            lost += lost_now
            players = len(board.players)
            print(f"round {round_number}: {len(outcomes)} visits in {took:.1f} s, "
                  f"last door gone {saving:.0f} ms after the common last key "
                  f"({sum(1 for c in callers if c[2] and c[1] is not None)} new, "
                  f"{sum(1 for c in callers if c[1] is None)} refused), {players} players, "
                  f"champion {board.champion[0]} {board.champion[2].strip()}, "
                  f"{'files as expected' if not problems else str(len(problems)) + ' problems'}")
            for problem in problems:
                print("  " + problem)
            if problems and not lost_now:
                failed += 1
    finally:
        if options.keep:
            print(f"folder kept: {board.folder.path}")
        else:
            board.folder.remove()
    print(f"rounds {options.rounds}, nodes {options.nodes}, visits {visits} (of which {refused} refused), "
          f"lost updates {lost} (goal 0), other failures {failed}")
    return 0 if lost == 0 and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

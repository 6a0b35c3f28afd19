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
import shared_board  # noqa: E402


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--new-per-round", type=int, default=5)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the shared folder for a look afterwards")
    options = lab.parse_options(parser, nodes=3, rounds=1, new_per_round=2)
    build = lab.build_folder(options.build)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"nodes_soak: {lab.machine()}; seed {seed}")

    board = shared_board.Board.seeded(build, "pegola-soak", "node1/Door.sys").add_nodes(options.nodes)
    newcomers = [0]
    visits = lost = refused = failed = 0
    try:
        for round_number in range(1, options.rounds + 1):
            room = board.room()
            newcomers_wanted = min(room, options.new_per_round) if room > 0 else 1  # a stranger, once full
            callers = shared_board.plan_round(board, options.nodes, options.nodes - newcomers_wanted, rng, newcomers,
                                              returning_pegs=[5, 4, 3], new_pegs=[14, 5, 4, 3])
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
                  f"({sum(1 for c in callers if c[2] == 'new')} new, "
                  f"{sum(1 for c in callers if c[1] is None)} refused), {players} players, "
                  f"champion {board.champion[0]} {board.champion[2].strip()}, "
                  f"{'files as expected' if not problems else str(len(problems)) + ' problems'}")
            for problem in problems:
                print("  " + problem)
            if problems and not lost_now:
                failed += 1
    finally:
        board.remove_unless(options.keep)
    print(f"rounds {options.rounds}, nodes {options.nodes}, visits {visits} (of which {refused} refused), "
          f"lost updates {lost} (goal 0), other failures {failed}")
    return 0 if lost == 0 and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

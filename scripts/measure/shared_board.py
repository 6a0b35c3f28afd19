"""The door folder the measurements with many callers share, what it must hold after each round, and who
calls in a round. Imported by the measurement scripts; run nothing here.

Board: a door folder set up as a sysop does, seeded with a header, players and a champion, each node its
own configuration and drop file where asked. check() compares the files with what the visits of a round must
have left (ranking order, at most 50 players, no name twice, the champion the true maximum, the mono bulletin's
top ten, nothing else changed, no file left behind).

plan_round(): one round's callers, by one rule: returning players first (as many as asked, as there are),
the others newcomers while the table had room when the round began, strangers (whom the door refuses) once it
is full.
"""

import random

import doorlab as lab

TABLE_ROOM = 50


class Board:
    """The shared folder and what it must hold."""

    def __init__(self, build, label, drop_file, plays, header, players, champion):
        """players: (name, date, account as a number); the file holds them in ranking order."""
        self.folder = lab.Folder(build, label).setup(drop_file=drop_file, plays=plays)
        self.drop_files = {}
        self.configurations = {}
        self.header = header
        self.players = {name.upper(): [name, date, account] for name, date, account in players}
        self.champion = champion
        self.write_state()
        self.expected_files = None

    @classmethod
    def seeded(cls, build, label, drop_file, players=30):
        """The folder of a board in business: players with accounts from earlier this month, a champion of old."""
        earlier = lab.earlier_this_month()
        rng = random.Random(7)
        table = [(f"Player {i:02d}", earlier, rng.randrange(0, 190) * 10) for i in range(1, players + 1)]
        return cls(build, label, drop_file, "1", ("LAST MONTH", earlier, " 1200"), table,
                   ("OLD CHAMPION", "07-04-2019", " 1950"))

    def add_nodes(self, nodes):
        """A configuration file (node<N>.cfg) and a drop file folder (node<N>/) for each of the nodes."""
        for node in range(1, nodes + 1):
            self.configurations[node], self.drop_files[node] = self.folder.node_configuration(node)
        return self

    def write_state(self):
        table = sorted(self.players.values(), key=lambda p: -p[2])
        self.folder.write("PEGOLA.dat", lab.records_bytes(
            [self.header] + [(name, date, lab.account_text(account)) for name, date, account in table]))
        self.folder.write("champion.txt", lab.records_bytes([self.champion]))

    def room(self):
        return TABLE_ROOM - len(self.players)

    def records(self):
        return lab.parse_records(self.folder.read("PEGOLA.dat"))

    def account_of(self, name):
        for record in self.records()[1:]:
            if record[0].upper() == name.upper():
                return record
        return None

    def remove(self):
        self.folder.remove()

    def remove_unless(self, keep):
        """The folder goes, unless the run was asked to keep it for a look afterwards."""
        if keep:
            print(f"folder kept: {self.folder.path}")
        else:
            self.remove()

    def check(self, visits):
        """Problems found in the files after a round of visits [(name, payout or None)], and how many of
        them are lost updates (a visit whose result is not in the file)."""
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


def plan_round(board, count, returning, rng, numbers, returning_pegs, new_pegs, leave_out=()):
    """count callers: (name as the drop file gives it, pegs left or None, "returning" | "new" | "stranger").
    returning of them (or as many as there are, leave_out's names aside) are players of the table, a quarter
    of them under their name in lower case; the others are newcomers while the table has room, strangers
    once it is full. numbers[0] counts the newcomers and strangers of every round, for their names."""
    left_out = {name.upper() for name in leave_out}
    candidates = sorted(p for key, p in board.players.items() if key not in left_out)
    callers = []
    for name, _, _ in rng.sample(candidates, min(len(candidates), returning)):
        shown = name.lower() if rng.random() < 0.25 else name
        callers.append((shown, rng.choice(returning_pegs), "returning"))
    room = board.room()
    while len(callers) < count:
        numbers[0] += 1
        if room > 0:
            callers.append((f"Newcomer {numbers[0]:03d}", rng.choice(new_pegs), "new"))
        else:
            callers.append((f"Stranger {numbers[0]:03d}", None, "stranger"))
    rng.shuffle(callers)
    return callers

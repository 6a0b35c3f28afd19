"""Shared pieces of the measurement scripts.

A door folder prepared by the real setup program, the built door started the way a BBS starts it (one
end of a pty pair as COM1, a second pty as the sysop's terminal; or, through Host, a telnet socket on
127.0.0.1 handed over with a DOOR32.SYS, or standard input and output under a pty), the caller's screen
read back from the bytes the door sends (drawn by pyte), a caller who plays by looking at that screen (many at once
under together()), and the player files read back. Python's standard library and pyte only; nothing
here builds anything.
"""

import codecs
import datetime
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

try:
    import pyte
except ImportError:
    sys.exit("these scripts read the door's screens with pyte: install python3-pyte "
             "(bash scripts/install-dependencies.sh --tests), or run them with the system's /usr/bin/python3")

REPO = Path(__file__).resolve().parents[2]

PAYOUT = {1: 1000, 2: 500, 3: 300, 4: 50, 5: 10}


class Stuck(Exception):
    """The door did not answer as a caller expects within the patience given."""


# ---------------------------------------------------------------------------------------------------
# The build folder and the machine


def build_folder(argument):
    folder = Path(argument).resolve()
    for program in ("pegola", "pegola-setup"):
        if not os.access(folder / program, os.X_OK):
            sys.exit(f"{folder / program} is missing: build first (cmake -S . -B build && cmake --build build)")
    return folder


def add_build_options(parser):
    """--build, and the builds measured beside it: --before, and --also LABEL=BUILD as often as wanted."""
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="a build folder of the door before a change, measured alongside")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=BUILD",
                        help="one more build folder measured alongside, under its label (may be repeated)")


def builds_named(options):
    """The (label, folder) of every build the options name, the one before a change first."""
    builds = [("door", build_folder(options.build))]
    if options.before:
        builds.insert(0, ("door before", build_folder(options.before)))
    for also in options.also:
        label, _, folder = also.partition("=")
        builds.append((label, build_folder(folder)))
    return builds


def machine():
    model = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = "unknown"
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) // 1024} MiB"
                break
    except OSError:
        pass
    return f"nproc {os.cpu_count()}, CPU {model}, memory {memory}, kernel {os.uname().release}"


def cpu_pressure():
    """The share of the last 10 s in which some runnable task waited for a CPU (/proc/pressure/cpu):
    on a busy machine every start waits, the C program's too, and the ratios shrink towards 1."""
    try:
        for line in open("/proc/pressure/cpu"):
            if line.startswith("some"):
                return line.split()[1].partition("=")[2] + "%"
    except OSError:
        pass
    return "unknown"


def today():
    return datetime.date.today().strftime("%m-%d-%Y")


def earlier_this_month():
    """A date of the current month that is not today (today itself on the 1st)."""
    return datetime.date.today().replace(day=1).strftime("%m-%d-%Y")


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        return float("nan")
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


# ---------------------------------------------------------------------------------------------------
# The smallest run
#
# `--smoke` runs a script in seconds, as the test command does after ctest, so that a change of the
# door's screens or files that breaks a script fails there and not months later. Figures taken in
# seconds on a loaded machine say nothing of a goal: a smoke run prints them but does not judge them; a
# screen not seen, a record lost or a wrong exit status still fails it.

def parse_options(parser, **smallest):
    """The script's options; under --smoke, each one named in smallest and not given takes that value."""
    parser.add_argument("--smoke", action="store_true",
                        help="the smallest run, in seconds: the checks hold, the goals are shown but not judged")
    options = parser.parse_args()
    if options.smoke:
        given = {word.split("=")[0] for word in sys.argv[1:] if word.startswith("--")}
        for name, value in smallest.items():
            if "--" + name.replace("_", "-") not in given:
                setattr(options, name, value)
    return options


def verdict(options, goals_met, checks_passed=True):
    """The exit status: 1 when a check failed, or a goal was missed outside a smoke run."""
    if not checks_passed:
        return 1
    if goals_met:
        return 0
    if options.smoke:
        print("smoke run: the goals are not judged, only the checks")
        return 0
    return 1


# ---------------------------------------------------------------------------------------------------
# Files


def quoted(name, date, account):
    return f'"{name}","{date}","{account}"\r\n'.encode("cp437")


def records_bytes(records):
    return b"".join(quoted(*r) for r in records)


RECORD = re.compile(rb'"([^"\r\n]*)","([^"\r\n]*)","([^"\r\n]*)"')


def parse_records(data):
    """Records of a file as the door writes it: quoted fields, one record a line, every line ended by
    CR LF. Anything else (a torn or half-written file) raises ValueError."""
    if not data.endswith(b"\r\n"):
        raise ValueError("does not end in CR LF" if data else "empty")
    records = []
    for line in data[:-2].split(b"\r\n"):
        match = RECORD.fullmatch(line)
        if not match:
            raise ValueError(f"not a quoted record: {line[:80]!r}")
        records.append(tuple(field.decode("cp437") for field in match.groups()))
    return records


def account_value(text):
    match = re.match(r"\s*([-+]?\d+)", text)
    return int(match.group(1)) if match else 0


def account_text(value):
    return f" {value}" if value >= 0 else str(value)


class Folder:
    """A fresh door folder as a sysop sets one up: the setup program's answers, the instructions."""

    def __init__(self, build, label="pegola-measure", parent=None):
        self.build = build
        self.path = Path(tempfile.mkdtemp(prefix=label + "-", dir=parent))
        shutil.copy(REPO / "data" / "PEGOLA.HLP", self.path / "PEGOLA.HLP")

    @classmethod
    def existing(cls, build, path):
        """A folder prepared elsewhere (another view of one, such as a read-only mount)."""
        folder = cls.__new__(cls)
        folder.build, folder.path = build, Path(path)
        return folder

    def setup(self, drop_file="Door.sys", plays="1", per_day="U", bulletins=True, choice="3"):
        colour = str(self.path / "color.ans") if bulletins else "NONE"
        mono = str(self.path / "mono.txt") if bulletins else "NONE"
        answers = [choice, "Test BBS", "Ann", "Lee", str(self.path / drop_file), colour, mono, plays, per_day]
        done = subprocess.run([str(self.build / "pegola-setup")], cwd=self.path, input="\n".join(answers) + "\n",
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise RuntimeError("pegola-setup failed: " + done.stdout + done.stderr)
        return self

    def node_configuration(self, node, drop_file="Door.sys"):
        """A copy of the configuration whose drop file lies in the node's own subfolder."""
        lines = (self.path / "Pegola.cfg").read_bytes().split(b"\r\n")
        own = self.path / f"node{node}"
        own.mkdir(exist_ok=True)
        lines[3] = str(own / drop_file).encode()
        cfg = self.path / f"node{node}.cfg"
        cfg.write_bytes(b"\r\n".join(lines))
        return cfg, own / drop_file

    def write(self, name, data):
        (self.path / name).write_bytes(data if isinstance(data, bytes) else data.encode("cp437"))

    def read(self, name):
        try:
            return (self.path / name).read_bytes()
        except FileNotFoundError:
            return None

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def door_sys(name, minutes=60, port=1, graphics="GR"):
    lines = {1: f"COM{port}:", 10: name, 19: str(minutes), 20: graphics}
    return "".join(lines.get(n, "") + "\r\n" for n in range(1, 53)).encode("cp437")


# ---------------------------------------------------------------------------------------------------
# The caller's screen


class _BbsStream(pyte.Stream):
    """pyte's stream, with the ANSI.SYS cursor save and restore (ESC [ s, ESC [ u) callers' terminals
    took beside DEC's ESC 7 and ESC 8."""

    csi = dict(pyte.Stream.csi, s="ansi_save_cursor", u="ansi_restore_cursor")


class _BbsScreen(pyte.Screen):
    """The ANSI drivers of BBS callers home the cursor on ESC [ 2 J; a terminal emulator leaves it."""

    def __init__(self, columns, lines, clear_homes_cursor):
        super().__init__(columns, lines)
        self.clear_homes_cursor = clear_homes_cursor

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2 and self.clear_homes_cursor:
            self.cursor_position()

    def ansi_save_cursor(self, *_parameters, **_private):
        self.save_cursor()

    def ansi_restore_cursor(self, *_parameters, **_private):
        self.restore_cursor()


class Screen:
    """An 80x25 terminal, as pyte draws it: a caller's ANSI screen (code page 437, a clear homes the
    cursor) or, with clear_homes_cursor=False, the sysop's terminal emulator (fed decoded text)."""

    ROWS, COLS = 25, 80

    def __init__(self, clear_homes_cursor=True):
        self.grid = _BbsScreen(self.COLS, self.ROWS, clear_homes_cursor)
        self.stream = _BbsStream(self.grid)

    def feed(self, data):
        """Bytes of code page 437 as the caller's line carries them."""
        self.feed_text(data.decode("cp437"))

    def feed_text(self, text):
        self.stream.feed(text)

    def cell(self, row, col):
        """The pyte character at row and col (1-based): .data, .fg, .bg, .bold."""
        return self.grid.buffer[row - 1][col - 1]

    def text(self, row, col=1, count=80):
        line = self.grid.buffer[row - 1]
        return "".join(line[x].data for x in range(col - 1, min(self.COLS, col - 1 + count)))

    def shows(self, text):
        return any(text in self.text(row) for row in range(1, self.ROWS + 1))

    def dump(self):
        return "\n".join("|" + self.text(row) + "|" for row in range(1, self.ROWS + 1))


# ---------------------------------------------------------------------------------------------------
# The board, as a caller sees it

LINES = [(1, 2, 4), (1, 3, 6), (2, 4, 7), (2, 5, 9), (3, 5, 8), (3, 6, 10), (4, 5, 6), (4, 7, 11), (4, 8, 13),
         (5, 8, 12), (5, 9, 14), (6, 9, 13), (6, 10, 15), (7, 8, 9), (8, 9, 10), (11, 12, 13), (12, 13, 14),
         (13, 14, 15)]



def hole_cell(hole):
    row, first = 1, 1
    while hole >= first + row:
        first += row
        row += 1
    return 5 + 2 * row, 51 + 8 * (hole - first) - 4 * (row - 1)


def holes_on_screen(screen):
    holes = [False] * 16
    for hole in range(1, 16):
        row, col = hole_cell(hole)
        peg = screen.cell(row, col)
        holes[hole] = peg.data == "O" and peg.fg == "white" and peg.bg == "blue" and peg.bold  # bright white on blue
    return holes


def plan_jumps(holes, pegs_left):
    """Jumps that leave exactly pegs_left pegs, or None."""
    holes = list(holes)
    path = []

    def search():
        if sum(holes[1:]) == pegs_left:
            return True
        for a, over, b in LINES:
            for start, end in ((a, b), (b, a)):
                if holes[start] and holes[over] and not holes[end]:
                    holes[start] = holes[over] = False
                    holes[end] = True
                    path.append((start, over, end))
                    if search():
                        return True
                    path.pop()
                    holes[start] = holes[over] = True
                    holes[end] = False
        return False

    return list(path) if search() else None


# ---------------------------------------------------------------------------------------------------
# A door on a pty line


def cpu_seconds(pid):
    """CPU time (user + system) the process has used so far, to the nanosecond where the kernel allows."""
    try:
        return time.clock_gettime(((~pid) << 3) | 2)  # the process's CPUCLOCK_SCHED clock
    except OSError:
        pass
    try:
        return int(open(f"/proc/{pid}/schedstat").read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ready(fds, wait):
    """The descriptors among fds with something to read (or a hang-up) within wait seconds. poll, not
    select: a host of hundreds of nodes holds descriptors numbered past select's limit of 1024."""
    if not fds:
        time.sleep(wait)
        return []
    poller = select.poll()
    for fd in fds:
        poller.register(fd, select.POLLIN)
    return [fd for fd, _ in poller.poll(max(0, int(wait * 1000)))]


# Echoes what it reads on the descriptor it is given (a connected socket: "fd N") or on the pty it is named,
# until the end.
ECHO_C = r"""
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
int main(int argc, char **argv)
{
    int fd = -1;
    if (argc > 2) {
        fd = atoi(argv[2]);
    } else if (argc > 1) {
        fd = open(argv[1], O_RDWR | O_NOCTTY);
        if (fd < 0) return 1;
        struct termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    if (write(fd, "R", 1) != 1) return 1; /* ready */
    char buffer[256];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return 0;
        if (write(fd, buffer, (size_t)n) != n) return 1;
    }
}
"""


def build_echo(work):
    """The echo program compiled with cc into the folder work; its path."""
    (work / "echo.c").write_text(ECHO_C)
    subprocess.run(["cc", "-O2", "-o", str(work / "echo"), str(work / "echo.c")], check=True)
    return str(work / "echo")


# The echo as a door has to answer: it waits with poll() on the line and two more handles (a door also watches
# the BBS's hang-up and the sysop's keys, with a timeout for its minute tick), reads what came without
# blocking, and answers in one write as long as the door's answer to an arrow key, what it read last. What
# it costs beyond the plain echo is what waiting on more than the line costs any program, not the door's work.
WAITING_ECHO_C = r"""
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
int main(int argc, char **argv)
{
    int fd = -1, socket = argc > 2;
    if (socket) {
        fd = atoi(argv[2]);
    } else {
        fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return 1;
        struct termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    int hangup[2], keys[2];
    if (pipe(hangup) != 0 || pipe(keys) != 0) return 1;
    if (write(fd, "R", 1) != 1) return 1; /* ready */
    char buffer[4096], answer[57];
    memset(answer, ' ', sizeof answer);
    for (;;) {
        struct pollfd waits[3] = {{fd, POLLIN, 0}, {keys[0], POLLIN, 0}, {hangup[0], POLLIN, 0}};
        if (poll(waits, 3, 60000) < 0) return 1;
        ssize_t n = socket ? recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) : read(fd, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) continue;
        answer[sizeof answer - 1] = buffer[n - 1];
        if (socket ? send(fd, answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL) < 0
                   : write(fd, answer, sizeof answer) < 0)
            return 1;
    }
}
"""


def build_waiting_echo(work):
    """The waiting echo compiled with cc into the folder work; its path."""
    (work / "waiting_echo.c").write_text(WAITING_ECHO_C)
    subprocess.run(["cc", "-O2", "-o", str(work / "waiting_echo"), str(work / "waiting_echo.c")], check=True)
    return str(work / "waiting_echo")


class Echo:
    """An echo program on a socket the script connects to, or on a pty."""

    def __init__(self, program, kind, patience=5.0):
        self.kind = kind
        if kind == "socket":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            self.caller = socket.create_connection(listener.getsockname())
            served, _ = listener.accept()
            listener.close()
            handed = served.detach()
            self.process = subprocess.Popen([program, "fd", str(handed)], pass_fds=(handed,), start_new_session=True)
            os.close(handed)
            self.fd = self.caller.fileno()
        else:
            self.caller = None
            # The slave stays open here too, so the master never reads EIO before the echo has opened it.
            self.fd, self.slave = new_pty()
            self.process = subprocess.Popen([program, os.ttyname(self.slave)], start_new_session=True)
        ready, _, _ = select.select([self.fd], [], [], patience)
        if not ready or os.read(self.fd, 16) != b"R":
            raise RuntimeError("the echo program did not start")

    def round_trip(self, patience=2.0):
        start = time.perf_counter()
        os.write(self.fd, b"6")
        while True:
            ready, _, _ = select.select([self.fd], [], [], patience)
            if not ready:
                return None
            if b"6" in os.read(self.fd, 256):
                return time.perf_counter() - start

    def close(self):
        self.process.kill()
        self.process.wait()
        if self.caller is not None:
            self.caller.close()
        else:
            os.close(self.fd)
            os.close(self.slave)


def round_trip(master, others, key, done, patience=2.0):
    """Seconds from writing key on master until done(received) holds; None when it never does."""
    received = bytearray()
    fds = [master] + others
    start = time.perf_counter()
    os.write(master, key)
    deadline = start + patience
    while True:
        ready, _, _ = select.select(fds, [], [], max(0.0, deadline - time.perf_counter()))
        now = time.perf_counter()
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                continue
            if fd == master:
                received += data
        if done(received):
            return now - start, received
        if now > deadline:
            return None, received


def settle(fds, seconds):
    """Drains every descriptor for a while: the breath a caller takes between two keys."""
    end = time.perf_counter() + seconds
    while True:
        left = end - time.perf_counter()
        if left <= 0:
            return
        ready, _, _ = select.select(fds, [], [], left)
        for fd in ready:
            try:
                os.read(fd, 65536)
            except (BlockingIOError, OSError):
                pass


def arrow_round_trip(door, cursor, others, patience=2.0):
    """In the game, an arrow key ("6") from the hole at cursor: the seconds until the door's whole answer (the
    new ">" and the cursor parked at row 22 column 2) has come back, None when it never does, and the hole
    the arrow is at now."""
    following = 1 if cursor == 15 else cursor + 1
    row, col = hole_cell(following)
    arrow = f"\x1b[{row};{col - 1}H>".encode()

    def answered(received):
        at = received.find(arrow)
        return at >= 0 and received.find(b"\x1b[22;2H", at) >= 0

    took, _ = round_trip(door.line_master, others, b"6", answered, patience)
    return took, following


def new_pty(size=(25, 80)):
    """A pty pair, the master not blocking; the program on the slave sets its own modes."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    os.set_blocking(master, False)
    return master, slave


class Door:
    """The built door, started as a BBS starts it: a remote caller on a pty as COM1 (PEGOLA_COM1), or
    local=True for `pegola LOCAL`; its own terminal is a second pty. Bytes from both are kept."""

    def __init__(self, build, folder, arguments, local=False, env=None, keep_sysop=True, read_sysop=True):
        self.build = build
        self.line_master = self.line_slave = None
        if not local:
            self.line_master, self.line_slave = new_pty()
            os.set_inheritable(self.line_slave, False)
        self.sysop_master, self.sysop_slave = new_pty()
        sysop_slave = self.sysop_slave
        self.line_bytes = bytearray()
        self.sysop_bytes = bytearray()
        self.keep_sysop = keep_sysop
        self.read_sysop = read_sysop
        self.mark = 0
        self.received = 0  # reads so far: a caller's step waiting for bytes looks again after one
        self.arrivals = []  # (length of line_bytes after a read, when it was read)
        self.handed_over = False
        self.screen = Screen()
        self.sysop = Screen(clear_homes_cursor=False)
        self.sysop_text = codecs.getincrementaldecoder("utf-8")("replace")
        self.status = None
        self.rusage = None
        # The door's own peak resident set in KiB, as last read from /proc (see sample_memory).
        self.peak_kib = None
        self.ended_at = None
        environment = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        if self.line_slave is not None:
            environment["PEGOLA_COM1"] = os.ttyname(self.line_slave)
        environment.update(env or {})
        program = str(build / "pegola")
        argv = [program] + list(arguments)
        self.started_at = time.monotonic()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(sysop_slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(sysop_slave, fd)
                os.chdir(folder)
                os.execve(program, argv, environment)
            finally:
                os._exit(127)

    # -- reading what the door sends

    def fds(self):
        if self.handed_over:  # another process reads this caller's line now
            return []
        return [fd for fd in (self.line_master, self.sysop_master) if fd is not None]

    def take(self, fd):
        try:
            data = os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:  # EIO: every holder of the slave has closed it
            data = b""
        self.received += 1
        if fd == self.line_master:
            self.line_bytes += data
            self.arrivals.append((len(self.line_bytes), time.monotonic()))
            self.screen.feed(data)
        else:
            if self.read_sysop:
                self.sysop.feed_text(self.sysop_text.decode(data))
            if self.keep_sysop:
                self.sysop_bytes += data

    def sample_memory(self):
        """Reads the door's VmHWM from /proc/PID/status while it runs. ru_maxrss from wait4 cannot serve:
        it keeps the high-water mark across exec, so it counts the forked Python launcher's memory from
        before the exec. VmHWM belongs to the image that runs now, and it only grows, so the last reading
        before the door ends is its peak (less whatever it may take in its last few milliseconds). A
        reading between fork and exec is still the launcher's and is passed over by its name."""
        if self.status is not None:
            return self.peak_kib
        name = hwm = None
        try:
            with open(f"/proc/{self.pid}/status") as status:
                for line in status:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip()
                    elif line.startswith("VmHWM:"):
                        hwm = int(line.split()[1])
        except (OSError, ValueError, IndexError):
            return self.peak_kib
        if name == "pegola" and hwm is not None:
            self.peak_kib = max(self.peak_kib or 0, hwm)
        return self.peak_kib

    def pump(self, wait=0.02):
        self.sample_memory()
        for fd in ready(self.fds(), wait):
            self.take(fd)

    def until(self, condition, patience=20.0, what="a condition"):
        deadline = time.monotonic() + patience
        while not condition():
            if time.monotonic() > deadline:
                raise Stuck(f"waited {patience:.0f} s for {what}\ncaller's screen:\n{self.screen.dump()}\n"
                            f"sysop's screen:\n{self.sysop.dump()}")
            self.pump(0.02)

    def sees(self, text, patience=20.0):
        self.until(lambda: self.screen.shows(text), patience, repr(text))

    def carries(self, data, patience=20.0):
        self.until(lambda: self.line_bytes.find(data, self.mark) >= 0, patience, repr(data))

    def sysop_sees(self, text, patience=20.0):
        """The sysop's terminal shows the text, or its bytes carried it in one piece."""
        data = text.encode("utf-8")
        self.until(lambda: self.sysop.shows(text) or data in self.sysop_bytes, patience,
                   repr(text) + " on the sysop's terminal")

    def types(self, data, breath=0.06):
        """A key as a person types it: after a short breath, so the door waits for it (each prompt
        discards what was typed ahead of it)."""
        end = time.monotonic() + breath
        while time.monotonic() < end:
            self.pump(max(0.0, end - time.monotonic()))
        self.send(data)

    def send(self, data):
        """Bytes typed on the caller's end of the line (on the sysop's keyboard in LOCAL mode); the door's
        answer is looked for from here on."""
        self.mark = len(self.line_bytes)
        target = self.line_master if self.line_master is not None else self.sysop_master
        os.write(target, data)

    # -- the process

    def running(self):
        if self.status is not None:
            return False
        pid, status, usage = os.wait4(self.pid, os.WNOHANG)
        if pid == 0:
            return True
        self.ended_at = time.monotonic()
        self.status = os.waitstatus_to_exitcode(status)
        self.rusage = usage
        return False

    def wait_exit(self, patience=30.0):
        deadline = time.monotonic() + patience
        while self.running():
            if time.monotonic() > deadline:
                self.kill(signal.SIGKILL)
                self.reap()
                return None
            self.pump(0.01)
        self.pump(0)
        return self.status

    def kill(self, number):
        if self.status is None:
            try:
                os.kill(self.pid, number)
            except ProcessLookupError:
                pass

    def reap(self):
        if self.status is None:
            _, status, usage = os.wait4(self.pid, 0)
            self.ended_at = time.monotonic()
            self.status = os.waitstatus_to_exitcode(status)
            self.rusage = usage
        return self.status

    def close(self):
        if self.status is None:
            self.kill(signal.SIGKILL)
            self.reap()
        for fd in (self.line_master, self.line_slave, self.sysop_master, self.sysop_slave):
            if fd is not None:
                os.close(fd)
        self.line_master = self.line_slave = self.sysop_master = self.sysop_slave = None

    def arrival(self, data, start=0):
        """When the first sight of data (after offset start) in the caller's bytes arrived, or None."""
        where = self.line_bytes.find(data, start)
        if where < 0:
            return None
        end = where + len(data)
        for length, moment in self.arrivals:
            if length >= end:
                return moment
        return None

    def sysop_terminal_is_canonical(self):
        modes = termios.tcgetattr(self.sysop_slave)[3]
        return bool(modes & termios.ICANON) and bool(modes & termios.ECHO)


# ---------------------------------------------------------------------------------------------------
# A door behind a stand-in host on 127.0.0.1
#
# A BBS of today takes telnet callers on a socket, writes each a DOOR32.SYS and starts the door with the
# caller's socket left open for it (its number on the drop file's second line), or runs the door with
# the caller on its standard input and output, often under a pty. Host does both on 127.0.0.1 only;
# "com" is the older way (a pty as COM1, PEGOLA_COM1, a configuration file per node).

LINE_KINDS = ("socket", "stdio", "com")

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31


def door32_sys(name, handle, comm=2, minutes=60, emulation=1, node=1, real_name="", bbs="Test BBS", record=1):
    """The eleven lines: comm type, handle, baud, BBS software, user record, real name, handle (alias),
    security level, minutes left, emulation, node."""
    lines = [str(comm), str(handle), "115200", bbs, str(record), real_name, name, "100", str(minutes),
             str(emulation), str(node)]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def door_interface(build):
    """The line kinds this build can be started on: "com" always; "socket" and "stdio" once the door
    takes its options (`--help` lists `--stdio`)."""
    try:
        done = subprocess.run([str(build / "pegola"), "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=10)
        text = done.stdout + done.stderr
    except (subprocess.TimeoutExpired, OSError):
        return ("com",)
    if done.returncode == 0 and b"--stdio" in text:
        return LINE_KINDS
    return ("com",)


class TelnetClient:
    """The caller's end of a telnet connection as an ordinary client keeps it: at connect it asks for
    SGA and offers its terminal type and window size; it agrees to the door's ECHO, SGA and BINARY,
    refuses the rest, answers a change of state once (never a repeated request), sends ENTER as CR NUL
    and doubles 0xFF. Commands and subnegotiations never reach the screen."""

    THEIRS = {ECHO, SGA, BINARY}  # what the door may do
    OURS = {BINARY, TTYPE, NAWS}  # what this client does when asked

    def __init__(self, size=(25, 80), terminal="ANSI"):
        self.size, self.terminal = size, terminal
        self.state = "data"
        self.verb = 0
        self.sub = bytearray()
        self.theirs, self.ours = {SGA}, {TTYPE, NAWS}
        self.refused = set()
        self.commands = 0

    def greeting(self):
        return bytes([IAC, DO, SGA, IAC, WILL, TTYPE, IAC, WILL, NAWS])

    def window_size(self):
        rows, cols = self.size
        body = struct.pack(">HH", cols, rows).replace(b"\xff", b"\xff\xff")
        return bytes([IAC, SB, NAWS]) + body + bytes([IAC, SE])

    def encode(self, keys):
        return keys.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\0")

    def receive(self, data):
        """The door's bytes: (the text they carry, what the client answers)."""
        if self.state == "data" and IAC not in data:
            return data, b""
        text, answer = bytearray(), bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    text.append(b)
            elif self.state == "iac":
                self.state = "data"
                if b == IAC:
                    text.append(IAC)
                elif b in (DO, DONT, WILL, WONT):
                    self.verb, self.state = b, "option"
                elif b == SB:
                    self.sub.clear()
                    self.state = "sb"
                else:
                    self.commands += 1
            elif self.state == "option":
                self.commands += 1
                answer += self.negotiate(self.verb, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb-iac"
                elif len(self.sub) < 4096:
                    self.sub.append(b)
            else:  # after IAC inside a subnegotiation
                if b == SE:
                    self.commands += 1
                    answer += self.subnegotiation(bytes(self.sub))
                    self.state = "data"
                else:
                    if b == IAC:
                        self.sub.append(IAC)
                    self.state = "sb"
        return bytes(text), bytes(answer)

    def negotiate(self, verb, option):
        if verb == WILL:
            if option in self.theirs:
                return b""
            if option in self.THEIRS:
                self.theirs.add(option)
                return bytes([IAC, DO, option])
            if ("will", option) in self.refused:
                return b""
            self.refused.add(("will", option))
            return bytes([IAC, DONT, option])
        if verb == WONT:
            if option in self.theirs:
                self.theirs.discard(option)
                return bytes([IAC, DONT, option])
            return b""
        if verb == DO:
            if option in self.ours:
                return self.window_size() if option == NAWS else b""
            if option in self.OURS:
                self.ours.add(option)
                return bytes([IAC, WILL, option]) + (self.window_size() if option == NAWS else b"")
            if ("do", option) in self.refused:
                return b""
            self.refused.add(("do", option))
            return bytes([IAC, WONT, option])
        if option in self.ours:  # DONT
            self.ours.discard(option)
            return bytes([IAC, WONT, option])
        return b""

    def subnegotiation(self, body):
        if body[:2] == bytes([TTYPE, 1]):  # SEND
            return bytes([IAC, SB, TTYPE, 0]) + self.terminal.encode() + bytes([IAC, SE])
        return b""


class NetDoor(Door):
    """The built door started by Host: the caller's connection handed over as an inherited socket
    descriptor (kind "socket", telnet on), or as standard input and output on a pty (kind "stdio",
    `--stdio`, which the door makes its controlling terminal as a host running doors under a pty does).
    self.line_master is the caller's end: the client socket or the pty's master. The door's own terminal
    is a pty (sysop=True; the status bar and F10), or nothing: standard input /dev/null, standard
    output and error into a file (self.log), as a BBS that runs its doors in the background."""

    def __init__(self, build, folder, arguments, kind, caller, door_end, log, sysop=False, telnet=None,
                 charset="cp437", env=None):
        self.build = build
        self.kind = kind
        self.caller = caller  # the client socket object, or None on a pty
        self.line_master = caller.fileno() if caller is not None else door_end[0]
        self.line_slave = None
        self.sysop_master = self.sysop_slave = None
        if sysop:
            self.sysop_master, self.sysop_slave = new_pty()
        self.line_bytes = bytearray()
        self.sysop_bytes = bytearray()
        self.keep_sysop = self.read_sysop = sysop
        self.mark = 0
        self.received = 0
        self.arrivals = []
        self.screen = Screen()
        self.sysop = Screen(clear_homes_cursor=False)
        self.sysop_text = codecs.getincrementaldecoder("utf-8")("replace")
        self.telnet = TelnetClient() if (kind == "socket" if telnet is None else telnet) else None
        self.text = codecs.getincrementaldecoder("utf-8")("replace") if charset == "utf-8" else None
        self.line_closed = False
        self.handed_over = False
        self.status = self.rusage = self.ended_at = self.peak_kib = None
        self.log = Path(log)
        environment = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        environment.pop("PEGOLA_CHARSET", None)
        environment.update(env or {})
        program = str(build / "pegola")
        argv = [program] + list(arguments)
        handle = door_end[1] if kind == "stdio" else door_end
        sysop_slave = self.sysop_slave
        self.started_at = time.monotonic()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                if kind == "stdio":
                    fcntl.ioctl(handle, termios.TIOCSCTTY, 0)
                    os.dup2(handle, 0)
                    os.dup2(handle, 1)
                elif sysop_slave is not None:
                    fcntl.ioctl(sysop_slave, termios.TIOCSCTTY, 0)
                    os.dup2(sysop_slave, 0)
                    os.dup2(sysop_slave, 1)
                else:
                    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
                logged = os.open(str(self.log), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
                if kind != "stdio" and sysop_slave is not None:
                    os.dup2(sysop_slave, 2)
                else:
                    os.dup2(logged, 2)
                    if kind != "stdio":
                        os.dup2(logged, 1)
                if kind == "socket":
                    os.set_inheritable(handle, True)
                os.chdir(folder)
                os.execve(program, argv, environment)
            finally:
                os._exit(127)
        if kind == "stdio":
            os.close(door_end[1])
        else:
            os.close(door_end)

    def fds(self):
        if self.handed_over:
            return []
        fds = [] if self.line_closed else [self.line_master]
        return fds + ([self.sysop_master] if self.sysop_master is not None else [])

    def take(self, fd):
        if fd != self.line_master:
            return Door.take(self, fd)
        try:
            data = os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:  # a reset connection, or EIO once the pty's last holder has gone
            data = b""
        self.received += 1
        if not data:
            self.line_closed = True
            return
        if self.telnet is not None:
            data, answer = self.telnet.receive(data)
            if answer:
                self.write_line(answer)
        self.line_bytes += data
        self.arrivals.append((len(self.line_bytes), time.monotonic()))
        if self.text is not None:
            self.screen.feed_text(self.text.decode(data))
        else:
            self.screen.feed(data)

    def write_line(self, data, patience=10.0):
        """Writes all of data on the caller's end, as long as the door takes it within the patience."""
        view = memoryview(data)
        deadline = time.monotonic() + patience
        while view:
            try:
                view = view[os.write(self.line_master, view):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise Stuck(f"the door took no bytes for {patience:.0f} s")
                poller = select.poll()
                poller.register(self.line_master, select.POLLOUT)
                poller.poll(50)
            except (BrokenPipeError, ConnectionResetError):
                return

    def send(self, data):
        self.mark = len(self.line_bytes)
        self.write_line(self.telnet.encode(data) if self.telnet is not None else data)

    def hang_up(self):
        """The caller goes away: the connection closed (a reset when reset=True is asked of Host)."""
        if self.caller is not None:
            self.caller.close()
        elif self.line_master is not None:
            os.close(self.line_master)
        self.caller = None
        self.line_master = None
        self.line_closed = True

    def close(self):
        if self.status is None:
            self.kill(signal.SIGKILL)
            self.reap()
        if not self.line_closed or self.line_master is not None:
            if self.caller is not None:
                self.caller.close()
            elif self.line_master is not None:
                os.close(self.line_master)
        self.caller = self.line_master = None
        self.line_closed = True
        for fd in (self.sysop_master, self.sysop_slave):
            if fd is not None:
                os.close(fd)
        self.sysop_master = self.sysop_slave = None

    def stderr_text(self):
        try:
            return self.log.read_text(errors="replace")
        except FileNotFoundError:
            return ""


class Host:
    """A stand-in BBS host on 127.0.0.1: it listens on a port of its own, a caller connects, and the host
    starts the built door for that node: over the inherited socket with a DOOR32.SYS (kind "socket"),
    with the caller on standard input and output under a pty (kind "stdio"; `--stdio -d DROP`), or on a
    pty as COM1 with a configuration file of the node's own (kind "com", the only kind a door without
    options knows). Every node shares the one door folder."""

    def __init__(self, build, folder, kind="socket", charset=None, sysop=False):
        if kind not in LINE_KINDS:
            raise ValueError(f"no line kind {kind}")
        self.build, self.folder, self.kind, self.charset, self.sysop = build, folder, kind, charset, sysop
        self.logs = Path(tempfile.mkdtemp(prefix="pegola-host-logs-"))
        self.listener = None
        if kind == "socket":
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1024)

    def drop_file(self, node):
        own = self.folder.path / f"node{node}"
        own.mkdir(exist_ok=True)
        return own / ("Door.sys" if self.kind == "com" else "door32.sys")

    def connect(self, receive_buffer=None):
        """A caller's connection: (the caller's socket, the host's end of it)."""
        caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer is not None:
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        caller.connect(self.listener.getsockname())
        door_end, _ = self.listener.accept()
        caller.setblocking(False)
        return caller, door_end

    def call(self, node, name, minutes=60, emulation=1, drop=None, arguments=None, receive_buffer=None,
             sysop=None, env=None):
        """Starts node's door for a caller named name; drop replaces the drop file's bytes (given the
        descriptor's number, for a socket), arguments the door's command line."""
        sysop = self.sysop if sysop is None else sysop
        path = self.drop_file(node)
        if self.kind == "com":
            cfg, _ = self.folder.node_configuration(node)
            path.write_bytes(drop(1) if drop else door_sys(name, minutes=minutes,
                                                             graphics="GR" if emulation else "NG"))
            return Door(self.build, self.folder.path, arguments or [str(cfg)], keep_sysop=sysop, read_sysop=sysop,
                        env=env)
        log = self.logs / f"node{node}.{time.monotonic_ns()}.err"
        options = ["--charset", self.charset] if self.charset else []
        if self.kind == "socket":
            caller, door_end = self.connect(receive_buffer)
            handle = door_end.detach()
            path.write_bytes(drop(handle) if drop else door32_sys(name, handle, 2, minutes, emulation, node))
            door = NetDoor(self.build, self.folder.path,
                           arguments or options + ["-d", str(path), str(self.folder.path / "Pegola.cfg")],
                           "socket", caller, handle, log, sysop=sysop, charset=self.charset, env=env)
            door.write_line(door.telnet.greeting())
            return door
        master, slave = new_pty()
        os.set_inheritable(slave, False)
        path.write_bytes(drop(0) if drop else door32_sys(name, 0, 2, minutes, emulation, node))
        return NetDoor(self.build, self.folder.path,
                       arguments or ["--stdio"] + options + ["-d", str(path), str(self.folder.path / "Pegola.cfg")],
                       "stdio", None, (master, slave), log, sysop=False, charset=self.charset, env=env)

    def close(self):
        if self.listener is not None:
            self.listener.close()
        shutil.rmtree(self.logs, ignore_errors=True)


def process_figures(pid):
    """What /proc says of a running process: PSS (KiB, smaps_rollup), resident and peak resident set
    (KiB), and its voluntary and involuntary context switches (a wake-up each, for a door that waits)."""
    figures = {}
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                figures["pss"] = int(line.split()[1])
        for line in open(f"/proc/{pid}/status"):
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                figures[name] = int(value.split()[0])
            elif name in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                figures[name] = int(value)
    except (OSError, ValueError):
        pass
    figures["wakeups"] = figures.get("voluntary_ctxt_switches", 0) + figures.get("nonvoluntary_ctxt_switches", 0)
    return figures


def private_kib(pid):
    """Private_Dirty + VmPTE, Private_Dirty, VmPTE and PSS, in KiB."""
    figures = {}
    for line in open(f"/proc/{pid}/smaps_rollup"):
        name, _, value = line.partition(":")
        if name in ("Private_Dirty", "Pss"):
            figures[name] = int(value.split()[0])
    for line in open(f"/proc/{pid}/status"):
        name, _, value = line.partition(":")
        if name == "VmPTE":
            figures[name] = int(value.split()[0])
    figures["private"] = figures["Private_Dirty"] + figures["VmPTE"]
    return figures


def shared_libraries(program):
    """The shared libraries program loads, as ldd finds them (the loader and the vDSO aside): (name, path), the
    path empty for one that is not found."""
    done = subprocess.run(["ldd", str(program)], capture_output=True, text=True, timeout=10)
    found = []
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "=>":
            found.append((parts[0], parts[2] if parts[2].startswith("/") else ""))
    return found


def libraries_beyond_libc(program):
    """The paths of the shared libraries program loads besides the C library."""
    return [path for name, path in shared_libraries(program) if path and not name.startswith("libc.so")]


def compile_reference(source, program, libraries=()):
    """A C reference compiled with cc; given libraries (paths of shared objects), it loads them all and has
    them bound at start-up as the door has its own (-z now), though it calls none of them: what loading
    them costs any program, beside what the door does with them."""
    linking = ["-Wl,--no-as-needed", *libraries, "-Wl,-z,now"] if libraries else []
    subprocess.run(["cc", "-O2", "-o", str(program), str(source), *linking], check=True)
    return program


def build_minute_waiter(work, libraries=(), name="minute_waiter"):
    """The C waiter (minute_waiter.c: a socket on descriptor 7, a wake-up a minute, as a door waiting at a
    prompt has for its minute tick) compiled with cc into the folder work, with the given shared libraries
    loaded (see compile_reference); its path."""
    program = compile_reference(Path(__file__).resolve().parent / "minute_waiter.c", Path(work) / name, libraries)
    # Written moments ago, its pages would still be dirty in the page cache, and smaps would count its code
    # as the waiter's private memory (8 to 12 KiB of a limit of some 130).
    os.sync()
    return program


def hand_over_as_7(fd):
    """In a child about to exec: fd becomes descriptor 7, open across the exec, as a BBS hands a door its
    caller. dup2 onto itself changes nothing, so a socket that already is 7 would stay close-on-exec."""
    if fd == 7:
        os.set_inheritable(7, True)
    else:
        os.dup2(fd, 7)


def start_minute_waiter(program, host):
    """The C waiter started on a caller's connection to host, as the door is handed one: its pid and the
    caller's socket."""
    caller, door_end = host.connect()
    pid = os.fork()
    if pid == 0:
        try:
            hand_over_as_7(door_end.fileno())
            os.dup2(os.open(os.devnull, os.O_RDWR), 0)
            os.execv(str(program), [str(program)])
        finally:
            os._exit(127)
    door_end.close()
    return pid, caller


# ---------------------------------------------------------------------------------------------------
# A caller's steps
#
# Each step is a generator that yields while it waits for the door, so that many callers can play at
# once under one loop (together); drive() runs one caller's step alone.


# What a step may yield: nothing (look at me again on the next pass), a moment of time.monotonic()
# before which there is nothing to do, or NEW_BYTES (nothing to do before the door sends something, or
# before a fifth of a second has passed). Hundreds of callers at once would otherwise spend the
# driver's core re-reading unchanged screens.
NEW_BYTES = "new bytes"


def wait_for(door, condition, patience, what, hint=NEW_BYTES):
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() > deadline:
            raise Stuck(f"waited {patience:.0f} s for {what}\ncaller's screen:\n{door.screen.dump()}\n"
                        f"sysop's screen:\n{door.sysop.dump()}")
        yield hint


def wait_sees(door, text, patience=30.0):
    yield from wait_for(door, lambda: door.screen.shows(text), patience, repr(text))


def wait_carries(door, data, patience=30.0):
    yield from wait_for(door, lambda: door.line_bytes.find(data, door.mark) >= 0, patience, repr(data))


def wait_sysop_sees(door, text, patience=30.0):
    data = text.encode("utf-8")
    yield from wait_for(door, lambda: door.sysop.shows(text) or data in door.sysop_bytes, patience,
                        repr(text) + " on the sysop's terminal")


def key(door, data, breath=0.06):
    """A key as a person types it: after a short breath, so that the door waits for it (each prompt
    discards what was typed ahead of it)."""
    end = time.monotonic() + breath
    while time.monotonic() < end:
        yield end
    door.send(data)


def wait_exit(door, patience=30.0):
    yield from wait_for(door, lambda: not door.running(), patience, "the door to end", hint=None)
    return door.status


def together(doors_and_steps, patience=None):
    """Runs the steps of several callers at once; returns each one's result, or the exception that
    stopped it."""
    results = [None] * len(doors_and_steps)
    active = dict(enumerate(doors_and_steps))
    asleep = {}  # index -> (what it waits for, the door's read count then, when to look anyway)
    while active:
        fds = {}
        for door, _ in active.values():
            for fd in door.fds():
                fds[fd] = door
        for fd in ready(list(fds), 0.005):
            fds[fd].take(fd)
        now = time.monotonic()
        for index in list(active):
            door, step = active[index]
            if index in asleep:
                hint, seen, until = asleep[index]
                if now < until and (hint != NEW_BYTES or door.received == seen):
                    continue
                del asleep[index]
            try:
                hint = next(step)
            except StopIteration as done:
                results[index] = done.value
                del active[index]
                continue
            except Exception as failure:  # noqa: BLE001 - reported by the caller's script
                results[index] = failure
                del active[index]
                continue
            if hint == NEW_BYTES:
                asleep[index] = (hint, door.received, now + 0.2)
            elif isinstance(hint, float):
                asleep[index] = (hint, door.received, hint)
    return results


def drive(door, step):
    while True:
        try:
            next(step)
        except StopIteration as done:
            return done.value
        door.pump(0.005)


def g_reach_menu(door):
    """Title, the new-player screen when there is one, the statistics, into the main menu."""
    yield from wait_sees(door, "PRESS [ENTER] TO CONTINUE")
    yield from key(door, b"\r")
    yield from wait_sees(door, "Press [ENTER] to continue...")
    if door.screen.shows("Your name was not found in the data"):
        yield from key(door, b"\r")
    yield from wait_sees(door, "YOUR GAME STATISTICS")
    yield from wait_sees(door, "Press [ENTER] to continue...")
    yield from key(door, b"\r")
    yield from wait_sees(door, "of your choice:")


def g_enter_game(door):
    yield from key(door, b"1")
    yield from wait_sees(door, "DONE (CALC. SCORE)")
    yield from wait_carries(door, b"\x1b[22;2H")


def g_move_arrow(door, cursor, target, breath=0.06):
    while cursor != target:
        yield from key(door, b"6", breath)
        cursor = 1 if cursor == 15 else cursor + 1
        row, col = hole_cell(cursor)
        yield from wait_carries(door, f"\x1b[{row};{col - 1}H>".encode(), 10)
        yield from wait_carries(door, b"\x1b[22;2H", 10)
    return cursor


def g_play_jumps(door, jumps, cursor=1, breath=0.06):
    for start, _, end in jumps:
        cursor = yield from g_move_arrow(door, cursor, start, breath)
        yield from key(door, b" ", breath)
        yield from wait_sees(door, "JUMP THE PEG TO WHAT POSITION?", 10)
        cursor = yield from g_move_arrow(door, cursor, end, breath)
        yield from key(door, b" ", breath)
        row, col = hole_cell(end)
        yield from wait_carries(door, f"\x1b[1;37;44m\x1b[{row};{col}HO".encode(), 10)
        yield from wait_carries(door, b"\x1b[22;2H", 10)
    return cursor


def g_play_once(door, pegs_left, breath=0.06):
    """One play down to pegs_left pegs (14: D on the fresh board); the payout, as the door showed it."""
    jumps = plan_jumps(holes_on_screen(door.screen), pegs_left)
    if jumps is None:
        raise Stuck(f"no way to {pegs_left} pegs from this start\n{door.screen.dump()}")
    yield from g_play_jumps(door, jumps, 1, breath)
    yield from key(door, b"D", breath)
    yield from wait_sees(door, "PEG(S)!", 10)
    payout = PAYOUT.get(pegs_left, 0)
    yield from wait_sees(door, f"YOU WIN ${payout}" if payout else "NO WIN! YOU LEFT TOO MANY!", 10)
    return payout


def g_finish_game(door):
    """After the last play: out of turns, the scores question declined, the closing lines."""
    yield from key(door, b"x")
    yield from wait_sees(door, "SORRY! YOU ARE OUT OF TURNS!")
    yield from key(door, b"x")
    yield from wait_sees(door, "Do you wish to see the score's (Y) / N :")
    yield from key(door, b"n")
    yield from wait_sees(door, "Door and Returning to")


def g_local_menu(door):
    """A LOCAL visit into the main menu, played on the sysop's keyboard."""
    yield from wait_sysop_sees(door, "PRESS [ENTER] TO CONTINUE")
    yield from key(door, b"\r")
    yield from wait_sysop_sees(door, "Press [ENTER] to continue...")
    if door.sysop.shows("Your name was not found in the data"):
        yield from key(door, b"\r")
    yield from wait_sysop_sees(door, "YOUR GAME STATISTICS")
    yield from key(door, b"\r")
    yield from wait_sysop_sees(door, "Return To BBS")


def reach_menu(door):
    drive(door, g_reach_menu(door))


def enter_game(door):
    drive(door, g_enter_game(door))


def move_arrow(door, cursor, target, breath=0.06):
    return drive(door, g_move_arrow(door, cursor, target, breath))


def play_once(door, pegs_left, breath=0.06):
    return drive(door, g_play_once(door, pegs_left, breath))


def finish_game(door):
    drive(door, g_finish_game(door))


def local_menu(door):
    drive(door, g_local_menu(door))

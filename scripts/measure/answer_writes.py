#!/usr/bin/env python3
"""How the door's answer to a key reaches the caller, against a C echo on the same kind of line.

In the game, an arrow key ("6") is written on the caller's end and timed until the door's whole answer has
arrived (the new ">" and the cursor parked at ESC [22;2H); between two of them, one byte is timed through a raw
echo program (C, compiled here with cc) on the same kind of line: a telnet socket over 127.0.0.1 handed to the
door as DOOR32.SYS describes, and a pty as the door's standard input and output. The keys take turns, door,
echo, waiting echo (below), door again, so that all see the same machine at the same moment. Reported per line
kind: p50 and p99 of each and the door's ratio to the waiting echo, the door's system calls and writes per key
(strace -c over a second batch of keys, when strace is there), and the door's CPU per key beside the waiting
echo's. The waiting echo answers as a door has to: it waits with poll() on the line and two more handles
before it reads, and answers with as many bytes as the door does (57); its figures are about the least that a
program watching those handles reaches on the machine, and the door's ratios are to it. The plain echo's
figures are the line's own floor (the wake-up, read and write that any program answering on it pays).
Then the title screen's time on a socket, from its first byte to its last, as the host hands the socket over (no
TCP_NODELAY) and with TCP_NODELAY set by the host first.

Goals: within 1.1x of the waiting echo at p50 and p99 over a socket, one write per answer, under 50 us of CPU
per key, the title under 5 ms without TCP_NODELAY.

    python3 scripts/measure/answer_writes.py [--build BUILD] [--keys 500] [--breath 0.02]
"""

import argparse
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorlab as lab  # noqa: E402

def door_round_trip(door, cursor):
    """Seconds until the door's whole answer to an arrow key has come, and the cursor's new hole."""
    took, following = lab.arrow_round_trip(door, cursor, [])
    if took is None:
        raise lab.Stuck("the door stopped answering arrow keys")
    return took, following


def settle(door, echoes, seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        door.pump(max(0.0, end - time.perf_counter()))
    for echo in echoes:
        while select.select([echo.fd], [], [], 0)[0]:
            os.read(echo.fd, 256)


def strace_counts(pid, batch):
    """Starts strace -c on the door; batch() runs the keys; the system calls counted, by name."""
    out = Path(tempfile.mkstemp(prefix="pegola-strace-")[1])
    tracer = subprocess.Popen(["strace", "-c", "-q", "-o", str(out), "-p", str(pid)], stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    try:
        batch()
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
    counts = {}
    for line in out.read_text().splitlines():
        fields = line.split()
        if len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0]) and fields[-1] != "total":
            calls = fields[3]
            if calls.isdigit():
                counts[fields[-1]] = int(calls)
    out.unlink()
    return counts


def measure_kind(build, programs, kind, keys, breath):
    """The door's and each echo program's round trips and CPU per key, key by key in turn, and the door's system
    calls."""
    folder = lab.Folder(build, "pegola-answers").setup(plays="1", drop_file="door32.sys")
    host = lab.Host(build, folder, "socket" if kind == "socket" else "stdio")
    door = host.call(1, "FAST FINGERS")
    echoes = []
    try:
        echoes = [lab.Echo(program, kind) for program in programs]
        lab.reach_menu(door)
        lab.enter_game(door)
        cursor = 1
        door_times, echo_times = [], [[] for _ in echoes]
        cpu0 = lab.cpu_seconds(door.pid)
        echo_cpu0 = [lab.cpu_seconds(echo.process.pid) for echo in echoes]
        for _ in range(keys):
            settle(door, echoes, breath)
            took, cursor = door_round_trip(door, cursor)
            door_times.append(took)
            for echo, times in zip(echoes, echo_times):
                settle(door, echoes, breath)
                took = echo.round_trip()
                if took is not None:
                    times.append(took)
        cpu = (lab.cpu_seconds(door.pid) - cpu0) / keys
        # Each echo's own CPU through the same clock: the wake-up, read and write that any program answering
        # a byte on this kind of line pays.
        echo_cpu = [(lab.cpu_seconds(echo.process.pid) - before) / max(1, len(times))
                    for echo, before, times in zip(echoes, echo_cpu0, echo_times)]
        calls = None
        if shutil.which("strace"):
            traced = max(50, keys // 5)

            def batch():
                nonlocal cursor
                for _ in range(traced):
                    settle(door, echoes, breath)
                    _, cursor = door_round_trip(door, cursor)

            counts = strace_counts(door.pid, batch)
            writes = sum(n for name, n in counts.items() if name in ("write", "writev", "sendto", "sendmsg"))
            calls = (sum(counts.values()) / traced, writes / traced,
                     ", ".join(f"{name} {n / traced:.1f}" for name, n in sorted(counts.items(), key=lambda c: -c[1])))
        door.send(b"Q")
        door.sees("Do you wish to see the score's (Y) / N :")
        door.send(b"n")
        door.wait_exit()
        return door_times, echo_times, cpu, echo_cpu, calls
    finally:
        for echo in echoes:
            echo.close()
        door.close()
        host.close()
        folder.remove()


def title_time(build, nodelay):
    """Milliseconds from the title screen's first byte to its last on a socket."""
    folder = lab.Folder(build, "pegola-title").setup(drop_file="door32.sys")
    host = lab.Host(build, folder, "socket")
    real_connect = host.connect

    def connect(receive_buffer=None):
        caller, door_end = real_connect(receive_buffer)
        if nodelay:
            door_end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return caller, door_end

    host.connect = connect
    door = host.call(1, "TITLE WATCHER")
    try:
        door.sees("PRESS [ENTER] TO CONTINUE")
        # The title begins with the first screen clear after the start-up probe's pause.
        data = bytes(door.line_bytes)
        first = data.find(b"\x1b[2J")
        last = data.find(b"TO CONTINUE") + len("TO CONTINUE")
        began = next(t for size, t in door.arrivals if size > first)
        ended = next(t for size, t in door.arrivals if size >= last)
        return (ended - began) * 1000
    finally:
        door.close()
        host.close()
        folder.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--keys", type=int, default=500)
    parser.add_argument("--breath", type=float, default=0.02, help="seconds between two keys")
    parser.add_argument("--titles", type=int, default=5, help="title screens timed each way")
    options = lab.parse_options(parser, keys=20, titles=1)
    build = lab.build_folder(options.build)
    if "socket" not in lab.door_interface(build):
        print("answer_writes: this door takes no socket")
        return 1
    if not shutil.which("cc"):
        sys.exit("answer_writes: cc is needed for the echo program")
    print(f"answer_writes: {lab.machine()}; {options.keys} keys a kind; strace "
          f"{'there' if shutil.which('strace') else 'missing: no system-call figures'}")
    work = Path(tempfile.mkdtemp(prefix="pegola-echo-"))
    met = True
    try:
        programs = [lab.build_echo(work), lab.build_waiting_echo(work)]
        for kind in ("socket", "stdio"):
            door_times, echo_times, cpu, echo_cpu, calls = measure_kind(build, programs, kind,
                                                                        options.keys, options.breath)
            line = "telnet socket" if kind == "socket" else "pty on standard input and output"
            d50, d99 = lab.percentile(door_times, 0.5), lab.percentile(door_times, 0.99)
            e50, e99 = lab.percentile(echo_times[0], 0.5), lab.percentile(echo_times[0], 0.99)
            w50, w99 = lab.percentile(echo_times[1], 0.5), lab.percentile(echo_times[1], 0.99)
            print(f"{line}: door p50 {d50 * 1000:.3f} ms, p99 {d99 * 1000:.3f} ms; waiting echo p50 {w50 * 1000:.3f} "
                  f"ms, p99 {w99 * 1000:.3f} ms; ratio p50 {d50 / w50:.2f}, p99 {d99 / w99:.2f}"
                  + (" (goal 1.1)" if kind == "socket" else ""))
            print(f"  plain 1-byte echo p50 {e50 * 1000:.3f} ms, p99 {e99 * 1000:.3f} ms (the line's own floor); "
                  f"the waiting echo's ratio to it p50 {w50 / e50:.2f}, p99 {w99 / e99:.2f}")
            print(f"  CPU per key: door {cpu * 1e6:.0f} us (goal < 50 us), waiting echo {echo_cpu[1] * 1e6:.0f} us, "
                  f"ratio {cpu / echo_cpu[1]:.2f}; plain echo {echo_cpu[0] * 1e6:.0f} us")
            if calls is not None:
                total, writes, named = calls
                print(f"  system calls per key {total:.1f}, writes per key {writes:.1f} (goal 1): {named}")
                met &= writes <= 1.05
            met &= cpu < 50e-6
            if kind == "socket":
                met &= d50 / w50 <= 1.1 and d99 / w99 <= 1.1
        for nodelay in (False, True):
            times = [title_time(build, nodelay) for _ in range(options.titles)]
            print(f"title screen on a socket {'with' if nodelay else 'without'} TCP_NODELAY: "
                  f"median {lab.median(times):.1f} ms, max {max(times):.1f} ms"
                  + ("" if nodelay else " (goal < 5 ms)"))
            if not nodelay:
                met &= lab.median(times) < 5
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("every goal met" if met else "some goal missed")
    return lab.verdict(options, met)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times a key at a terminal where drawing the line costs most: with 10,000
names declared and a line of 10,000 characters that reads them, each key
typed at its end (a '+', then Backspace, in turn), from the key sent to its
echo (the first bytes the program writes for it), on a pseudo-terminal of 80
by 24. A key is sent once the program has written nothing for a while, as a
person types. With a second program (another build, say), sessions of the
two alternate, and the paired ratio of their medians is printed too.

Usage: bench/keys.py CALCULATOR [OTHER] [--keys N] [--repeat N] [--pin CPU]
"""
import argparse
import fcntl
import os
import pty
import select
import statistics
import sys
import struct
import termios
import time

NAMES = 10_000
LINE = 10_000  # characters


def start(calculator):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(calculator, [calculator], {"TERM": "xterm-256color", "PATH": os.environ["PATH"]})
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    return pid, fd


def read_until_quiet(fd, quiet, bound=60.0):
    """Everything the program writes until it has written nothing for `quiet`
    seconds."""
    shown = b""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return shown
        try:
            shown += os.read(fd, 1 << 16)
        except OSError:
            return shown
    sys.exit("the program did not settle")


def send(fd, data):
    while data:
        n = os.write(fd, data)
        data = data[n:]


def echo_time(fd, key):
    """Seconds from the key written to the first bytes written back."""
    start = time.perf_counter()
    send(fd, key)
    select.select([fd], [], [], 10.0)
    elapsed = time.perf_counter() - start
    read_until_quiet(fd, 0.05)
    return elapsed


def session(calculator, keys):
    pid, fd = start(calculator)
    read_until_quiet(fd, 0.3)
    for first in range(0, NAMES, 500):  # the names, declared 500 to a line
        line = " ".join(f"let v{i} = {i};" for i in range(first, first + 500))
        send(fd, line.encode() + b"\r")
        read_until_quiet(fd, 0.2)
    terms, length = [], 0
    while length < LINE:
        term = f"v{len(terms) * 7 % NAMES}"
        terms.append(term)
        length += len(term) + 1
    line = "+".join(terms)[:LINE]
    send(fd, b"\x1b[200~" + line.encode() + b"\x1b[201~")  # pasted
    read_until_quiet(fd, 0.5)
    times = []
    for i in range(keys):
        times.append(echo_time(fd, b"+" if i % 2 == 0 else b"\x7f"))  # typed, then deleted
    send(fd, b"\x15Q\r")  # Ctrl-U, Q
    read_until_quiet(fd, 0.3)
    os.close(fd)
    os.waitpid(pid, 0)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("calculators", nargs="+", metavar="CALCULATOR")
    parser.add_argument("--keys", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--pin", type=int, metavar="CPU")
    args = parser.parse_args()
    if args.pin is not None:
        os.sched_setaffinity(0, {args.pin})
    medians = {calculator: [] for calculator in args.calculators}
    for _ in range(args.repeat):
        for calculator in args.calculators:
            times = session(calculator, args.keys)
            medians[calculator].append(statistics.median(times))
    print(f"a key's echo on a {LINE:,}-character line with {NAMES:,} names, "
          f"{args.keys} keys a session, {args.repeat} sessions each:")
    for calculator, found in medians.items():
        print(f"  {calculator}: median {statistics.median(found) * 1e3:.3f} ms "
              f"(sessions {', '.join(f'{m * 1e3:.3f}' for m in found)})")
    if len(args.calculators) == 2:
        first, second = (medians[c] for c in args.calculators)
        ratios = [b / a for a, b in zip(first, second)]
        print(f"  second/first {statistics.median(second) / statistics.median(first):.2f}, paired "
              f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times a paste at a terminal: the calculator against python3's readline.

Each program runs at a pseudo-terminal of its own that this one driver
holds; the line (200,000 characters of 1+1+...+1;) is written to it as fast
as the terminal takes it, with Enter, while everything the program shows is
read, and the time runs until the program has ended (the calculator after
the line's answer and Q; python3 once input() has the line). The two run
alternately; printed are the median wall time of each, the ratio
python3/calc of the medians (above 1: the calculator is faster) and the
paired ratio (the median over each run of the calculator and the run of
python3 right after it) with its lowest and highest, and the bytes each
program wrote to the terminal, which is how often it drew the line.

Usage: bench/paste.py CALCULATOR [--size N] [--repeat N]
"""
import argparse
import os
import pty
import select
import statistics
import sys
import time

BOUND = 120.0  # seconds: a run that takes longer has failed


def run_at_terminal(argv, keys, env):
    """The time from the first key to the program's end, and what it showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    os.set_blocking(fd, False)
    shown = bytearray()
    while b"> " not in shown:  # the prompt: the program is ready for the line
        select.select([fd], [], [], 1)
        shown += os.read(fd, 65536)
    shown.clear()
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < BOUND:
        writing = [fd] if sent < len(keys) else []
        readable, writable, _ = select.select([fd], writing, [], 1)
        if writable:
            try:
                sent += os.write(fd, keys[sent:sent + 65536])
            except BlockingIOError:
                pass
        if readable:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the program has ended, and the terminal with it
                break
            if not data:
                break
            shown += data
    elapsed = time.monotonic() - start
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    if status != 0 or elapsed >= BOUND:
        sys.exit(f"{argv[0]} failed (status {status}) after {elapsed:.2f} s: {bytes(shown[-200:])!r}")
    return elapsed, len(shown)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("calculator")
    parser.add_argument("--size", type=int, default=200_000, help="characters pasted")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    line = ("1+" * (args.size // 2 - 1) + "1;").encode()
    env = {"TERM": "xterm", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent"}
    calc = [os.path.abspath(args.calculator)]
    python = [sys.executable, "-c", "import readline; input('> ')"]
    times = {"calc": [], "python3": []}
    shown = {}
    for _ in range(args.repeat):
        for name, argv, keys in (("calc", calc, line + b"\rQ\r"), ("python3", python, line + b"\r")):
            elapsed, size = run_at_terminal(argv, keys, env)
            times[name].append(elapsed)
            shown[name] = size
    ratios = [p / c for c, p in zip(times["calc"], times["python3"])]
    calc_median, python_median = statistics.median(times["calc"]), statistics.median(times["python3"])
    print(f"paste of {len(line):,} characters, {args.repeat} runs each")
    print(f"  calc    {calc_median:.3f} s, {shown['calc']:,} bytes shown")
    print(f"  python3 {python_median:.3f} s, {shown['python3']:,} bytes shown")
    print(f"  python3/calc {python_median / calc_median:.2f}, paired {statistics.median(ratios):.2f} "
          f"({min(ratios):.2f}-{max(ratios):.2f})")


if __name__ == "__main__":
    main()

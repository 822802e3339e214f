#!/usr/bin/env python3
"""The calculator at a terminal under every address-space limit of a grid,
or with each allocation of a session at a terminal failed in turn (the
shim that tests/ builds, fail_nth_alloc.so). Prints how many runs ended
each way, and the limits or allocations of each way but the good ones.

  terminal_memory_sweep.py CALCULATOR space [LOW_KIB HIGH_KIB STEP_KIB] [--long]
  terminal_memory_sweep.py CALCULATOR fail SHIM [FIRST LAST] [--long]

With --long, a line of 1,401 characters follows, then a search (Ctrl-R)
that finds it, and Tab (le, Tab: let): where the line was edited, all
three must work.

The good ways: a normal session (with editing or without), editing left
off with one line saying so, or "exception: std::bad_alloc" with status 1;
each with the terminal's modes as they were. Anything else (a signal, a
hang, a wrong answer, modes changed) is a fault."""
import collections
import concurrent.futures
import os
import resource
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import pty_session  # noqa: E402

pty_session.BOUND = 8.0
# Left, 1 and Ctrl-E make the line 12 where it is edited. The last ';'
# ends the statement that exhausted memory leaves read through the next.
# Each part is typed at its prompt.
KEYS = [b"2\x1b[D1\x05;\r", b"Q\r;\r"]
ENV = {"TERM": "xterm", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
LONG = [("+".join(["1"] * 701) + ";\r").encode(), b"\x121+1\x07le\tx=5;\r"]
FRESH = pty_session.fresh_modes()


def outcome(argv, limits=None, env=ENV):
    modes = []
    keys = [KEYS[0], LONG[0], LONG[1] + KEYS[1]] if "--long" in sys.argv else KEYS
    try:
        out, status = pty_session.at_terminal(argv, keys, limits, env, modes, b"= 12\r\n")
    except AssertionError:
        return "hang"
    if modes and modes[0] != FRESH:
        return f"modes changed (status {status})"
    if status < 0:
        return f"signal {-status}"
    if status == 127:
        return "libraries not mapped (127)"
    if status == 1 and out.endswith(b"exception: std::bad_alloc\r\n"):
        return "bad_alloc, status 1"
    if status != 0:
        return f"status {status}"
    off = b"line editing off: " in out
    if b"= 12\r\n" in out and not off:
        if "--long" not in sys.argv:
            return "edited"
        if b"= 701\r\n" in out and b"(reverse-i-search)" in out and b"= 5\r\n" in out:
            return "edited, with the long line, the search and Tab"
        return "edited, but not the long line, the search or Tab: " + repr(out[-80:])
    if b"= 12\r\n" not in out and b"= 2\r\n" not in out and b"\r\n" in out:
        return ("off with a line: " if off else "not edited: ") + "the keys read as typed"
    return "wrong answer: " + repr(out[-120:])


def summary(results):
    ways = collections.defaultdict(list)
    for point, way in results:
        ways[way].append(point)
    for way, points in sorted(ways.items(), key=lambda w: -len(w[1])):
        good = way in ("edited", "edited, with the long line, the search and Tab",
                       "bad_alloc, status 1") or way.startswith(("off", "not edited"))
        shown = "" if good else ": " + ", ".join(map(str, points[:40]))
        if not good and len(points) > 40:
            shown += ", …"
        print(f"{len(points):6}  {way}{shown}")


def space_grid(calculator, low, high, step):
    def one(kib):
        return kib, outcome([calculator], {resource.RLIMIT_AS: (kib << 10, kib << 10)})
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(one, range(low, high + 1, step)))


def failures(calculator, shim, first, last):
    with tempfile.TemporaryDirectory() as folder:
        count = os.path.join(folder, "count")
        outcome([calculator], env={**ENV, "LD_PRELOAD": shim, "FAIL_COUNT": count})
        with open(count) as f:
            total = int(f.read())
    print(f"{total} allocations in the session")
    last = min(last or total, total)

    def one(n):
        return n, outcome([calculator], env={**ENV, "LD_PRELOAD": shim, "FAIL_AT": str(n)})
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(one, range(first, last + 1)))


def main():
    calculator, what, *rest = [a for a in sys.argv[1:] if a != "--long"]
    if what == "space":
        low, high, step = map(int, rest) if rest else (4096, 16384, 4)
        summary(space_grid(calculator, low, high, step))
    else:
        shim, *bounds = rest
        first, last = map(int, bounds) if bounds else (1, 0)
        summary(failures(calculator, os.path.abspath(shim), first, last))


if __name__ == "__main__":
    main()

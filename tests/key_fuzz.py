#!/usr/bin/env python3
"""Random keys typed at the calculator on a terminal of its own: no stream
may end the session, hang it, or leave it unable to answer.

key_fuzz.py CALCULATOR [--seed N ...] [--count N] [--bytes N] [--seconds S]
                       [--jobs N] [--locale C|C.UTF-8 ...] [--stream FILE ...]

Each stream is typed at a pseudo-terminal (TERM=xterm, of a size drawn from
the seed, and resized now and then between two keys, once the editor has
read those before), then Ctrl-C until a fresh prompt waits and a statement
whose answer must come, then Q, after which the status must be 0 and the
terminal's modes as they were.
Without --seed the fixed seeds below run, the streams in tests/ among them;
--count N draws N seeds from the first one given (a CI run gives a new one
each time). A failure prints the seed, the locale and the bytes typed, so
that it can be typed again with --seed."""
import argparse
import fcntl
import multiprocessing
import os
import platform
import random
import select
import signal
import struct
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Streams that once ended the session, typed in every run, and the size of
# the terminal they need: Ctrl-A and Ctrl-E on a line taller than the
# screen, then typing; the same after a combining mark (of no width) at the
# end of a row, in C.UTF-8.
STREAMS = [("keys_that_ended_the_session.bin", 24, 80),
           ("keys_after_a_combining_mark.bin", 5, 20)]
# A line taller than the window it is then resized to, and typing at its
# end: the editing library kept its cursor's place over the resize, on a row
# the smaller window no longer had.
RESIZED = [("a long line, the window made smaller, and typing", [b"a" * 500, (3, 12), b"b" * 200],
            24, 80)]
SEEDS = [1, 2, 3, 4, 5, 6, 7, 8]
LOCALES = ["C", "C.UTF-8"]
BOUND = 30.0  # seconds a stream may take; a bound, not a pause
# The numbers of read and pselect6, the system calls that the editor waits
# for a key in, by machine; elsewhere that is not looked at.
WAITING_CALLS = {"x86_64": ("0", "270"), "aarch64": ("63", "72")}.get(platform.machine())
STATEMENT, ANSWER = b"271828+314159;\r", b"= 585987"

# Bytes that end a session, or that the terminal itself acts on while the
# program reads whole lines between two (the line discipline's, not the
# program's): Ctrl-D (the end of input), Ctrl-S (output held), Ctrl-\
# (SIGQUIT), and Q, q too (Alt-U makes it Q).
LEFT_OUT = {0x04, 0x13, 0x1C, ord("Q"), ord("q")}
# Keys as terminals send them, typed among the random bytes so that escape
# sequences, counts, searches and Tab are reached often.
KEYS = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[F", b"\x1b[3~",
        b"\x1b[1;5C", b"\x1b[1;5D", b"\x1b[200~", b"\x1b[201~", b"\x1bb", b"\x1bf", b"\x1bd",
        b"\x1b\x7f", b"\x1bt", b"\x1bc", b"\x1bu", b"\x1bl", b"\x1br", b"\x1b<", b"\x1b>",
        b"\x1b3", b"\x1b12", b"\x01", b"\x05", b"\x02", b"\x06", b"\x0b", b"\x15", b"\x17",
        b"\x19", b"\x12", b"\x07", b"\x09", b"\x0f", b"\x10", b"\x0e", b"\x14", b"\x16", b"\x1f",
        b"\x0c", b"\x1a", b"\r", b"let a = 1;\r", b"a * 2;\r", b"1/0;\r", b"\xe4\xb8\xad",
        b"\xcc\x81"]


SIZES = [(24, 80), (10, 40), (5, 20), (50, 200), (3, 12)]


def stream(seed, size):
    """The bytes typed for a seed, and the terminal's rows and columns."""
    rng = random.Random(seed)
    rows, columns = rng.choice(SIZES)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.15:
            out += rng.choice(KEYS)
        else:
            byte = rng.randrange(256)
            if byte not in LEFT_OUT:
                out.append(byte)
    return bytes(out[:size]), rows, columns


def with_resizes(seed, keys):
    """The keys in parts, with the sizes the window takes between them, as
    drawn from the seed apart from the keys (a seed's keys stay as they
    were before windows were resized)."""
    rng = random.Random(f"resizes {seed}")
    cuts = sorted(rng.randrange(len(keys) + 1) for _ in range(rng.choice([0, 0, 1, 2, 3])))
    parts, begun = [], 0
    for cut in cuts:
        parts += [keys[begun:cut], rng.choice(SIZES)]
        begun = cut
    return parts + [keys[begun:]]


class Terminal:
    """The program on a pseudo-terminal of its own; the test keeps the
    terminal's side too, to see what waits there to be read."""

    def __init__(self, calculator, rows, columns, locale, environment=None, typed_before=b""):
        self.controller, self.terminal = os.openpty()
        fcntl.ioctl(self.terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes = termios.tcgetattr(self.terminal)
        os.write(self.controller, typed_before)  # waiting as the program starts
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.terminal, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.terminal, fd)
                os.execve(calculator, [calculator], {"TERM": "xterm", "LC_ALL": locale,
                                                     "PATH": "/usr/bin:/bin", **(environment or {})})
            finally:
                os._exit(126)
        os.set_blocking(self.controller, False)
        self.out = bytearray()
        self.status = None
        self.deadline = time.monotonic() + BOUND

    def gone(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def exchange(self, typed, done):
        """Reads what the terminal shows until done(), typing as it takes
        keys: False when the program is gone, or the bound has passed."""
        while typed or not done():
            if self.gone() or time.monotonic() > self.deadline:
                return False
            writable = [self.controller] if typed else []
            readable, writable, _ = select.select([self.controller], writable, [], 0.02)
            if writable:
                try:
                    typed = typed[os.write(self.controller, typed[:256]):]
                except BlockingIOError:
                    pass
            if readable:
                try:
                    self.out.extend(os.read(self.controller, 65536))
                except BlockingIOError:
                    pass
        return True

    def resize(self, rows, columns):
        """The window's new size: the kernel sends SIGWINCH."""
        fcntl.ioctl(self.terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def waiting(self):
        """The bytes the terminal holds for the program to read: between
        lines, those of whole lines only."""
        return struct.unpack("i", fcntl.ioctl(self.terminal, termios.FIONREAD, b"\0" * 4))[0]

    def blocked_reading(self):
        """Whether the program waits in a read or a select of its standard
        input (Linux's /proc): not busy with keys it holds itself, such as
        those typed while it asked the terminal where the cursor is."""
        if WAITING_CALLS is None:
            return True
        try:
            with open(f"/proc/{self.pid}/syscall") as f:
                call = f.read().split()
        except OSError:
            return False
        read, pselect = WAITING_CALLS
        return len(call) > 1 and (call[:2] == [read, "0x0"] or call[:2] == [pselect, "0x1"])

    def settled(self):
        """Whether the editor waits for a key: every key typed has been read,
        the program waits for more, and the terminal is in the editor's
        modes, not those between lines, where the terminal itself acts on
        some keys (Ctrl-C flushes what is typed ahead)."""
        return (self.waiting() == 0 and not termios.tcgetattr(self.terminal)[3] & termios.ICANON
                and self.blocked_reading())

    def settle(self):
        """Waits until the editor has been seen waiting twice in a row; then
        all it has shown has been read."""
        seen = [0]

        def twice():
            seen[0] = seen[0] + 1 if self.settled() else 0
            return seen[0] >= 2

        if not self.exchange(b"", twice):
            return False
        while True:
            try:
                shown = os.read(self.controller, 65536)
            except (BlockingIOError, OSError):
                return True
            if not shown:
                return True
            self.out.extend(shown)

    def end(self):
        if not self.gone():
            os.kill(self.pid, signal.SIGKILL)
            _, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
        modes = termios.tcgetattr(self.terminal)
        os.close(self.controller)
        os.close(self.terminal)
        return modes


def typed_in_parts(session, parts):
    """Types each part of keys once the editor has read those before it,
    the window resized where a part is its new size; False where the
    session ended or hung meanwhile."""
    for part in parts:
        if isinstance(part, tuple):
            session.resize(*part)
        elif not session.exchange(part, lambda: True) or not session.settle():
            return False
    return True


def back_at_a_prompt(session, tries=4):
    """Types Ctrl-C until it has dropped a line and a fresh prompt waits, as
    a person would: one may only answer a question or be quoted, and one
    typed while the program still reads keys it holds (those typed while it
    asked the terminal where the cursor is, which this terminal does not
    answer) can land between two lines, where the terminal takes it for
    the signal, forgiven there. False where the session ended or hung."""
    for _ in range(tries):
        start = len(session.out)
        if not session.exchange(b"\x03", session.settle):
            return False
        shown = bytes(session.out[start:])
        if b"^C\r\n" in shown and shown.endswith(b"> "):
            return True
    return False


def type_stream(calculator, parts, rows, columns, locale):
    """Types the parts, then Ctrl-C, the statement and Q; returns what went
    wrong, or None."""
    session = Terminal(calculator, rows, columns, locale)
    fault = None
    try:
        if not session.exchange(b"", lambda: b"> " in session.out):
            fault = "no first prompt"
        elif not typed_in_parts(session, parts):
            fault = "ended or hung while the keys were typed"
        elif not back_at_a_prompt(session):
            fault = "ended or hung at Ctrl-C"
        else:
            start = len(session.out)
            if not session.exchange(STATEMENT, lambda: ANSWER in session.out[start:]):
                fault = "no answer to the statement"
            elif not session.exchange(b"Q\r", session.gone) and not session.gone():
                fault = "still running after Q"
    finally:
        modes = session.end()
    if fault is None and session.status != 0:
        fault = f"status {session.status} after Q"
    if fault is None and modes != session.modes:
        fault = f"the terminal's modes changed: {modes} from {session.modes}"
    if fault is not None:
        return (f"{fault} (status {session.status}); the terminal showed at last "
                f"{bytes(session.out[-400:])!r}")
    return None


def run_one(job):
    calculator, label, parts, rows, columns, locale = job
    fault = type_stream(calculator, parts, rows, columns, locale)
    return label, locale, parts, rows, columns, fault


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("calculator")
    parser.add_argument("--seed", type=int, nargs="*")
    parser.add_argument("--count", type=int, default=0, help="seeds drawn from the first")
    parser.add_argument("--bytes", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=0, help="stop starting streams then")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--locale", nargs="*", default=LOCALES)
    parser.add_argument("--stream", nargs="*", help="files of bytes to type")
    args = parser.parse_args()

    seeds = args.seed if args.seed else SEEDS
    if args.count:
        seeds = random.Random(seeds[0]).sample(range(1 << 31), args.count)
    files = [(os.path.join(HERE, name), rows, columns) for name, rows, columns in STREAMS]
    resized = RESIZED
    if args.stream is not None or args.seed:
        files = [(path, 24, 80) for path in args.stream or []]
        resized = []
    jobs = []
    for locale in args.locale:
        for path, rows, columns in files:
            with open(path, "rb") as f:
                jobs.append((args.calculator, path, [f.read()], rows, columns, locale))
        for label, parts, rows, columns in resized:
            jobs.append((args.calculator, label, parts, rows, columns, locale))
        for seed in seeds:
            keys, rows, columns = stream(seed, args.bytes)
            jobs.append((args.calculator, f"--seed {seed} --bytes {args.bytes}",
                         with_resizes(seed, keys), rows, columns, locale))
    stop = time.monotonic() + args.seconds if args.seconds else None
    failures = ran = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for label, locale, parts, rows, columns, fault in pool.imap_unordered(run_one, jobs):
            ran += 1
            if fault is not None:
                failures += 1
                print(f"FAILED: {label} --locale {locale} ({rows}x{columns}): {fault}\n"
                      f"  typed: {parts!r}", flush=True)
            if stop is not None and time.monotonic() > stop:
                pool.terminate()
                break
    print(f"{ran} streams typed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The built calculator with its standard descriptors in the states a shell or
another program can leave them in: full, closed, gone, a directory,
non-blocking, or a file that the next command goes on reading."""
import contextlib
import fcntl
import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import entries
from pty_session import Held, at_terminal, without_looks

CALCULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "calculator"
SANITIZED = os.environ.get("CALC_SANITIZED") == "1"
# A build with line editing has its module beside the program.
EDITING = os.path.exists(os.path.join(os.path.dirname(os.path.abspath(CALCULATOR)), "line_editor.so"))
BOUND = 20  # seconds; every wait is bounded, none is a pause to pass


def closing(fd):
    return lambda: os.close(fd)


@contextlib.contextmanager
def endless_input():
    """A pipe that never ends: `yes '1;'`."""
    source = subprocess.Popen(["yes", "1;"], stdout=subprocess.PIPE)
    try:
        yield source.stdout
    finally:
        source.kill()
        source.wait()
        source.stdout.close()


def first(stream, count):
    """The first count bytes of the pipe stream, or fewer where it ends or
    BOUND passes first."""
    data, deadline = b"", time.monotonic() + BOUND
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        chunk = os.read(stream.fileno(), count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def run(stdin, stdout=subprocess.PIPE, preexec_fn=None):
    calc = subprocess.Popen([CALCULATOR], stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    out, err = calc.communicate(timeout=BOUND)
    return out, err, calc.returncode


class WriteFailure(unittest.TestCase):
    """Output that cannot be delivered ends an endless session at once."""

    def check_endless(self, stdout=subprocess.PIPE, preexec_fn=None):
        with endless_input() as source:
            _, err, status = run(source, stdout, preexec_fn)
        self.assertEqual(err, b"write error\n")
        self.assertEqual(status, 1)

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.check_endless(full)

    def test_closed_output(self):
        self.check_endless(None, closing(1))

    def test_reader_gone_with_sigpipe_ignored(self):
        with endless_input() as source, subprocess.Popen(
                [CALCULATOR], stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) as calc:
            self.assertEqual(first(calc.stdout, 6), b"> = 1\n")
            calc.stdout.close()
            self.assertEqual(calc.wait(timeout=BOUND), 1)
            self.assertEqual(calc.stderr.read(), b"write error\n")

    def test_reader_gone_ends_by_the_signal(self):
        with endless_input() as source, subprocess.Popen(
                [CALCULATOR], stdin=source, stdout=subprocess.PIPE) as calc:
            self.assertEqual(first(calc.stdout, 6), b"> = 1\n")
            calc.stdout.close()
            self.assertEqual(calc.wait(timeout=BOUND), -signal.SIGPIPE)


class Interrupt(unittest.TestCase):
    def test_interrupt_ends_a_session_that_reads_no_terminal(self):
        calc = subprocess.Popen([CALCULATOR], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        calc.stdin.write(b"1;")
        calc.stdin.flush()
        self.assertEqual(first(calc.stdout, 6), b"> = 1\n")
        calc.send_signal(signal.SIGINT)
        self.assertEqual(calc.wait(timeout=BOUND), -signal.SIGINT)
        calc.stdin.close()
        calc.stdout.close()
        calc.stderr.close()


class ReadFailure(unittest.TestCase):
    """A read that fails ends the session as the end of input does, but as a failure."""

    def test_directory_and_closed_input(self):
        directory = os.open(tempfile.gettempdir(), os.O_RDONLY)
        try:
            for stdin, preexec_fn in ((directory, None), (None, closing(0))):
                out, err, status = run(stdin, preexec_fn=preexec_fn)
                self.assertEqual((out, err, status), (b"> ", b"read error\n", 1))
        finally:
            os.close(directory)

    def test_input_that_would_fail_is_not_read_once_output_has(self):
        directory = os.open(tempfile.gettempdir(), os.O_RDONLY)
        try:
            with open("/dev/full", "wb") as full:
                _, err, status = run(directory, full)
            self.assertEqual((err, status), (b"write error\n", 1))
        finally:
            os.close(directory)


class OutputFailedFirst(unittest.TestCase):
    """Output that fails before the first statement is read: nothing is read,
    nothing evaluated, and the next reader of the file gets all of it."""

    def test_whole_input_left_for_the_next_reader(self):
        for script in (b"1;2;3;\nREST\n", b"1/0; 2;\n"):
            with tempfile.TemporaryFile() as f, open("/dev/full", "wb") as full:
                f.write(script)
                f.seek(0)
                _, err, status = run(f, full)
                self.assertEqual((f.read(), err, status), (script, b"write error\n", 1))


class ErrorsLost(unittest.TestCase):
    """Messages that cannot be written make the status 1; nothing else changes."""

    def run_with_stderr(self, script, stderr=None, preexec_fn=None):
        calc = subprocess.run([CALCULATOR], input=script, stdout=subprocess.PIPE,
                              stderr=stderr, preexec_fn=preexec_fn, timeout=BOUND)
        return calc.stdout, calc.returncode

    def test_status(self):
        with open("/dev/full", "wb") as full:
            cases = [  # script, standard error, status
                (b"1/0; 2;", {"preexec_fn": closing(2)}, 1),
                (b"1/0; 2;", {"stderr": full}, 1),
                (b"1; 2;", {"preexec_fn": closing(2)}, 0),
                (b"1; 2;", {"stderr": full}, 0),
                (b"1/0; 2;", {"stderr": subprocess.DEVNULL}, 0),
            ]
            for script, stderr, status in cases:
                with self.subTest(script=script, stderr=stderr):
                    out, got = self.run_with_stderr(script, **stderr)
                    expected = b"> > = 2\n> " if script.startswith(b"1/0") else b"> = 1\n> = 2\n> "
                    self.assertEqual((out, got), (expected, status))


class MessageWrites(unittest.TestCase):
    """Standard error as a socket that keeps the boundaries of writes (each
    record read is exactly one write): both copies of a message go out in one
    write, up to the bound the manual gives. And where standard output is a
    file, each stream holds what it always does, in its order."""

    def records(self, script):
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        with ours:
            with theirs:
                calc = subprocess.Popen([CALCULATOR], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=theirs)
            calc.communicate(script, timeout=BOUND)
            got = []
            while record := ours.recv(1 << 17):
                got.append(record)
        return got

    def test_each_message_in_one_write(self):
        bound = 32767  # characters of a message whose two copies fit the buffer
        long_name = b"n" * (bound - len(b"get: undefined name "))
        cases = [  # script, the writes of standard error
            (b"1/0; 2; (((1/0)));", [b"divide by zero\n" * 2] * 2),
            (b"x; let y = 1; let y = 2; 1 + ;",
             [b"get: undefined name x\n" * 2, b"y declared twice\n" * 2,
              b"primary expected\n" * 2]),
            (long_name + b";", [(b"get: undefined name " + long_name + b"\n") * 2]),
        ]
        for script, writes in cases:
            with self.subTest(script=script[:40]):
                got = self.records(script)
                self.assertTrue(got == writes, [len(r) for r in got])

    def test_a_longer_message_in_writes_of_the_buffer(self):
        name = b"n" * 100000
        got = self.records(name + b";")
        self.assertTrue(b"".join(got) == (b"get: undefined name " + name + b"\n") * 2)
        self.assertEqual([len(r) for r in got], [65536] * 3 + [200042 - 3 * 65536])

    def test_output_to_a_file(self):
        script = b"1/0; 2; x; 3;"
        messages = b"divide by zero\n" * 2 + b"get: undefined name x\n" * 2
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            calc = subprocess.run([CALCULATOR], input=script, stdout=out, stderr=err,
                                  timeout=BOUND)
            out.seek(0)
            err.seek(0)
            self.assertEqual((out.read(), err.read(), calc.returncode),
                             (b"> > = 2\n> > = 3\n> ", messages, 0))
        with tempfile.TemporaryFile() as both:
            calc = subprocess.run([CALCULATOR], input=script, stdout=both,
                                  stderr=subprocess.STDOUT, timeout=BOUND)
            both.seek(0)
            self.assertEqual(both.read(), b"> divide by zero\ndivide by zero\n> = 2\n"
                             b"> get: undefined name x\nget: undefined name x\n> = 3\n> ")


def non_blocking(fd):
    def set_flag():
        flags = fcntl.fcntl(fd, fcntl.F_GETFL)
        fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    return set_flag


class NonBlocking(unittest.TestCase):
    """Descriptors left non-blocking are waited on, never taken for an end or a failure."""

    def test_input_that_arrives_slowly(self):
        calc = subprocess.Popen([CALCULATOR], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=non_blocking(0))
        for part in (b"1;", b"2", b";"):
            time.sleep(0.2)
            calc.stdin.write(part)
            calc.stdin.flush()
        out, err = calc.communicate(timeout=BOUND)
        self.assertEqual((out, err, calc.returncode), (b"> = 1\n> = 2\n> ", b"", 0))

    def test_output_to_a_slow_reader(self):
        statements = 100000  # far more output than a pipe holds
        with tempfile.TemporaryFile() as script:
            script.write(b"1;" * statements)
            script.seek(0)
            calc = subprocess.Popen([CALCULATOR], stdin=script, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=non_blocking(1))
            time.sleep(0.5)  # the pipe fills and the calculator must wait
            out, err = calc.communicate(timeout=BOUND)
        self.assertEqual(err, b"")
        self.assertEqual(calc.returncode, 0)
        self.assertTrue(out == b"> = 1\n" * statements + b"> ", f"{len(out)} bytes of output")


class NonBlockingTerminal(unittest.TestCase):
    """The editor's own output to a terminal left non-blocking, held by
    Ctrl-S while keys come: waited on, as the program's is, never dropped."""
    ENVIRONMENT = {"TERM": "xterm", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}

    def setUp(self):
        # Looked at as it runs: the cases are listed before the module is built.
        if not EDITING:
            self.skipTest("a build with line editing")

    def shown(self, parts):
        out, status = at_terminal([CALCULATOR], parts, env=self.ENVIRONMENT, non_blocking=True)
        self.assertEqual(status, 0, out[-300:])
        return out

    def test_the_echo_of_a_long_line(self):
        line = b"+".join([b"1"] * 2500)  # 4,999 characters
        out = self.shown([Held(line + b";\r"), b"Q\r"])
        # The line is drawn once its keys have arrived, and again as more
        # come, so its echo is looked for as characters, not as one run.
        self.assertIn(b";\r\n= 2500\r\n", out, f"{len(out)} bytes shown, ending {out[-100:]!r}")
        self.assertGreaterEqual(out.count(b"1"), 2500, f"{len(out)} bytes shown")

    def test_a_long_list_of_names_after_tab(self):
        names = [f"n{i}" for i in range(1, 3001)]
        declared = [(" ".join(f"let {n}=1;" for n in names[i:i + 100]) + "\r").encode()
                    for i in range(0, len(names), 100)]
        out = self.shown(declared + [Held(b"n\ty\x151;\r"), b"Q\r"])
        question = b"\r\nDisplay all 3000 possibilities? (y or n)\r\n"
        self.assertTrue(question in out, f"{len(out)} bytes shown, ending {out[-100:]!r}")
        out = without_looks(out)
        listed = out[out.index(question) + len(question):out.rindex(b"\r\n> n")]
        self.assertTrue(sorted(re.findall(rb"n[0-9]+", listed)) == sorted(n.encode() for n in names),
                        f"{len(listed)} bytes listed")


class GivenBack(unittest.TestCase):
    """Input read ahead but not consumed goes back to a file, for the next command."""

    def rest_after(self, text, limit=None):
        with tempfile.TemporaryFile() as script:
            script.write(text)
            script.seek(0)
            def limited():
                if limit:
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            out, err, status = run(script, preexec_fn=limited)
            return script.read(), out, err, status

    def test_rest_after_quit_beyond_the_first_block(self):
        statements = 50000  # 100 kB before the 'Q'
        rest, out, err, status = self.rest_after(b"1;" * statements + b"Quit; the rest\n")
        self.assertEqual(rest, b"uit; the rest\n")
        self.assertEqual((len(out), err, status), (6 * statements + 2, b"", 0))

    def test_nothing_after_the_end_of_input(self):
        self.assertEqual(self.rest_after(b"1;2")[:2], (b"", b"> = 1\n> = 2\n> "))

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    def test_rest_after_the_drain(self):
        # A word twice the address space allowed, which is about twice what
        # the program maps to start: every character of it is read one by
        # one, which an unoptimised build does eight times slower.
        limit = 16 << 20
        word = b"w" * (2 * limit)
        rest, out, err, status = self.rest_after(b"1; let " + word + b" = 1; 1/0; 2;\n",
                                                 limit=limit)
        self.assertEqual((out, err, status), (b"> = 1\n> ", b"exception: std::bad_alloc\n", 1))
        self.assertEqual(rest, b" 1/0; 2;\n")


if __name__ == "__main__":
    entries.main()

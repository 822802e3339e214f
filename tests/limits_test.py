#!/usr/bin/env python3
"""The built calculator under the limits that users and service managers set:
a small stack, a small address space, and one huge token, at a pipe and at a
terminal. Whatever the limit, the answer is a result, "nesting too deep" or
memory exhaustion, never a signal; a stack that holds no statement is said
at start."""
import concurrent.futures
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

import entries
from pty_session import at_terminal, fresh_modes

CALCULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "calculator"
SANITIZED = os.environ.get("CALC_SANITIZED") == "1"
FAIL_SHIM = os.environ.get("CALC_FAIL_SHIM") or None  # fails the Nth allocation, preloaded
# A build with line editing has its module beside the program.
EDITING = os.path.exists(os.path.join(os.path.dirname(os.path.abspath(CALCULATOR)), "line_editor.so"))
KIB, MIB = 1 << 10, 1 << 20
UNLIMITED = resource.RLIM_INFINITY
LOADER_REFUSED = 127  # below some address space the libraries cannot be mapped at all
# Below 20 KiB of stack the program's own measure holds no statement, and
# below 16 KiB the dynamic loader itself now and then runs out of it, before
# any of the program's code runs, as it does for /bin/true. The sanitizers'
# own unwinding of an error takes more than that leaves.
SMALLEST = 64 * KIB if SANITIZED else 20 * KIB

STACK, SPACE = resource.RLIMIT_STACK, resource.RLIMIT_AS
RUNS = 3  # runs at each step of the grids where chance plays a part

PARENS = b"(" * 999 + b"1" + b")" * 999 + b";"
MINUSES = b"-" * 998 + b"1;"  # 998 and the final one: even, so the value is 1
ASSIGNMENTS = b"let x = 0;" + b"x=" * 998 + b"1;"
TOO_DEEP = b"(" * 1000 + b"1" + b")" * 1000 + b";"
DEEP = {PARENS: b"> = 1\n> ", MINUSES: b"> = 1\n> ", ASSIGNMENTS: b"> = 0\n> = 1\n> "}
TOO_DEEP_FOR = {  # what a stack too small for the nesting gives instead
    PARENS: [(b"> > ", b"nesting too deep\n" * 2)],
    MINUSES: [(b"> > ", b"nesting too deep\n" * 2)],
    ASSIGNMENTS: [(b"> = 0\n> > ", b"nesting too deep\n" * 2), (b"> > > ", b"nesting too deep\n" * 4)],
}


def run(script, limits, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=None):
    """Runs the calculator on script (bytes, or an open file) under the given
    resource limits: {resource: (soft, hard)}."""
    def limited():
        for which, (soft, hard) in limits.items():
            resource.setrlimit(which, (soft, hard))
    stdin = script if hasattr(script, "fileno") else subprocess.PIPE
    calc = subprocess.Popen([CALCULATOR], stdin=stdin, stdout=stdout, stderr=stderr,
                            preexec_fn=limited, env=env)
    out, err = calc.communicate(None if stdin is script else script, timeout=120)
    return out, err, calc.returncode


def limited(which, kib):
    return {which: (kib * KIB, kib * KIB)}


def no_statement(kib, line_end=b"\n"):
    """What the program says where the stack's hard limit, kib, holds no
    statement (with the figure the build's own frames call for)."""
    return re.compile(rb"the stack's hard limit \(ulimit -Hs\) is %d KiB; a statement needs about"
                      rb" [1-9][0-9]*0 KiB%s" % (kib, line_end))


def holds_no_statement(result, kib):
    """Whether the program said at once that the stack holds no statement,
    as an unoptimised build's larger frames do at the smallest limits."""
    out, err, status = result
    return (out, status) == (b"", 1) and no_statement(kib).fullmatch(err) is not None


def nesting_too_deep(prompts):
    return (b"> " * prompts, b"nesting too deep\n" * 2)


class SmallStack(unittest.TestCase):
    def test_soft_limit_below_the_hard_one_is_raised(self):
        # Wherever the hard limit allows, 999 levels are evaluated as at the
        # default limits, and 1000 are too deep.
        for soft, hard in ((SMALLEST, UNLIMITED), (256 * KIB, UNLIMITED), (512 * KIB, 8 * MIB)):
            for script, expected in DEEP.items():
                with self.subTest(soft=soft, hard=hard, script=script[:12]):
                    out, err, status = run(script, {resource.RLIMIT_STACK: (soft, hard)})
                    self.assertEqual((out, err, status), (expected, b"", 0))
            out, err, status = run(TOO_DEEP, {resource.RLIMIT_STACK: (soft, hard)})
            self.assertEqual((out, err, status), (*nesting_too_deep(2), 0))

    def test_hard_limit_bounds_the_nesting(self):
        # The bound comes down to what the stack holds: each statement gets
        # its result, its own message or "nesting too deep", never a signal;
        # at the smallest limit, or none is evaluated, and the program says so.
        statements = b"1; 1/0; (x);"
        full = (b"> = 1\n> > > ", b"divide by zero\n" * 2 + b"get: undefined name x\n" * 2)
        for limit in (SMALLEST, 64 * KIB, 256 * KIB, 512 * KIB, 736 * KIB):
            stack = {resource.RLIMIT_STACK: (limit, limit)}
            for script, expected in DEEP.items():
                with self.subTest(limit=limit, script=script[:12]):
                    out, err, status = result = run(script, stack)
                    if limit == SMALLEST and holds_no_statement(result, limit // KIB):
                        continue
                    self.assertEqual(status, 0)
                    self.assertIn((out, err), [(expected, b"")] + TOO_DEEP_FOR[script])
            with self.subTest(limit=limit, script=statements):
                out, err, status = result = run(statements, stack)
                if limit == SMALLEST and holds_no_statement(result, limit // KIB):
                    continue
                self.assertEqual(status, 0)
                self.assertTrue((out, err) == full or b"nesting too deep\n" in err, err)
        self.assertEqual(run(PARENS, {resource.RLIMIT_STACK: (64 * KIB, 64 * KIB)}),
                         (*nesting_too_deep(2), 0))

    def test_same_bound_in_every_run(self):
        # The kernel starts the stack at a random offset of up to 8 KiB;
        # it counts as used at its largest, so chance never moves the bound.
        def nested(levels):
            return b"(" * levels + b"1" + b")" * levels + b";"
        for kib, levels in ((64, 200), *((128, n) for n in range(435, 475, 5))):
            answers = set()
            for _ in range(30 if levels == 200 else 6):
                answers.add(run(nested(levels), limited(STACK, kib)))
            with self.subTest(kib=kib, levels=levels):
                self.assertEqual(len(answers), 1, answers)
                self.assertIn(answers.pop(), [(b"> = 1\n> ", b"", 0), (*nesting_too_deep(2), 0)])


@unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than these limits")
class SmallAddressSpace(unittest.TestCase):
    def test_no_signal_at_any_limit_the_libraries_load_in(self):
        for kib in range(5120, 8704, 512):
            limit = {resource.RLIMIT_AS: (kib * KIB, kib * KIB)}
            for script in (PARENS, b"1; 1/0; let x = 2; x;"):
                with self.subTest(kib=kib, script=script[:12]):
                    out, err, status = run(script, limit)
                    if status == LOADER_REFUSED:
                        continue
                    self.assertIn(status, (0, 1), err[-200:])
                    if status == 1:
                        self.assertTrue(err.endswith(b"exception: std::bad_alloc\n"), err)
                    elif script is PARENS:
                        self.assertIn((out, err), ((b"> = 1\n> ", b""), nesting_too_deep(2)))
                    else:
                        self.assertEqual(out, b"> = 1\n> > = 2\n> = 2\n> ")


class FineSteps(unittest.TestCase):
    """Step by step around each threshold: where a plain statement gets its
    level of nesting, where the libraries can be loaded at all, where the
    C++ runtime has its emergency buffer, and where the editor has room."""
    PLAIN = (b"1; let x = 2; x*3; 1/0;", b"> = 1\n> = 2\n> = 6\n> > ", b"divide by zero\n" * 2)
    # The environment's strings lie on the stack and count against its
    # limit, as does the kernel's random offset of up to 8 KiB: near the
    # smallest stacks, a small environment.
    SMALL_ENVIRONMENT = {"LC_ALL": "C"}

    def check_exhausted_or(self, out, err, status, expected):
        self.assertIn(status, (0, 1, LOADER_REFUSED), err[-200:])
        if status == 1:
            self.assertTrue(err.endswith(b"exception: std::bad_alloc\n"), err)
        elif status == 0:
            self.assertIn((out, err), expected)

    def test_plain_statements_from_the_smallest_stack(self):
        script, out, err = self.PLAIN
        for kib in range(SMALLEST // KIB, SMALLEST // KIB + 24):
            with self.subTest(kib=kib):
                self.assertEqual(run(script, limited(STACK, kib), env=self.SMALL_ENVIRONMENT),
                                 (out, err, 0))

    @unittest.skipIf(SANITIZED, "the sanitizers' own unwinding takes more than these stacks")
    def test_below_the_smallest_stack(self):
        # Now and then the dynamic loader runs out of stack before the
        # program starts, as it does for /bin/true; a run that starts ends
        # with its answers, or says at once that it cannot evaluate any.
        script, out, err = self.PLAIN
        for kib in range(16, SMALLEST // KIB):
            for _ in range(RUNS):
                with self.subTest(kib=kib):
                    result = run(script, limited(STACK, kib), env=self.SMALL_ENVIRONMENT)
                    if result[2] == -signal.SIGSEGV or result == (out, err, 0):
                        continue
                    self.assertEqual(result[0::2], (b"", 1), result)
                    self.assertRegex(result[1], no_statement(kib))

    @unittest.skipIf(SANITIZED, "the sanitizers' own unwinding takes more than these stacks")
    def test_a_stack_that_holds_no_statement(self):
        # The smallest stack the system's loader starts programs in holds no
        # statement by the program's own measure: rather than "nesting too
        # deep" for each, the program says so before reading any, and fails.
        script = b"12; let a = 1; a;"
        out, err, status = run(script, limited(STACK, 16), env=self.SMALL_ENVIRONMENT)
        self.assertEqual((out, status), (b"", 1), err)
        self.assertRegex(err, no_statement(16).pattern + rb"\Z")
        modes = []
        out, status = at_terminal([CALCULATOR], script + b"\r", limited(STACK, 16),
                                  env={"TERM": "xterm", **self.SMALL_ENVIRONMENT}, modes=modes)
        self.assertEqual(status, 1, out)
        self.assertRegex(out, rb"\A" + no_statement(16, b"\r\n").pattern + rb"\Z")
        self.assertEqual(modes, [fresh_modes()], "the terminal's modes changed")

    @unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than these limits")
    def test_address_space_where_the_libraries_load(self):
        # Below about 5.8 MiB the libraries do not load; just above, the
        # runtime has no emergency buffer and memory counts as exhausted.
        scripts = {b"let x=1;": [(b"> = 1\n> ", b"")],
                   b"1/0;": [(b"> > ", b"divide by zero\n" * 2)],
                   PARENS: [(b"> = 1\n> ", b""), nesting_too_deep(2)]}
        for kib in range(5632, 6400, 8):
            for script, expected in scripts.items():
                with self.subTest(kib=kib, script=script[:12]):
                    self.check_exhausted_or(*run(script, limited(SPACE, kib)), expected)


class AtATerminal(unittest.TestCase):
    """The same limits with the program at a terminal, where the line editor
    starts only where the stack and the address space hold it."""
    TYPED = {  # what is typed, and the answers the terminal shows
        b"1;\r": [b"= 1\r\n"],
        b"1/0;\r": [b"divide by zero\r\ndivide by zero\r\n"],
        PARENS + b"\r": [b"= 1\r\n", b"nesting too deep\r\nnesting too deep\r\n"],
    }

    FRESH = fresh_modes()
    # Where lines are edited, Left, 1 and Ctrl-E make the first line 12;
    # then a line of 1,401 characters, a search that finds it (Ctrl-A ends
    # it there, and 2* makes it 702), and Tab (le, Tab: let), each typed at
    # its prompt. The last ';' ends the statement that exhausted memory
    # leaves read through the next one.
    EDITED = b"2\x1b[D1\x05;\r"
    LONG = [("+".join(["1"] * 701) + ";\r").encode(), b"\x121+1\x012*\rle\tx=5;\rQ\r;\r"]

    def check(self, limits, exhausted_allowed=False):
        for keys, answers in self.TYPED.items():
            with self.subTest(limits=limits, keys=keys[:12]):
                modes = []
                out, status = at_terminal([CALCULATOR], keys + b"Q\r", limits, modes=modes)
                self.assertEqual(modes, [self.FRESH], "the terminal's modes changed")
                if exhausted_allowed and status in (1, LOADER_REFUSED):
                    self.assertTrue(status == LOADER_REFUSED or b"exception: std::bad_alloc" in out, out)
                    continue
                self.assertEqual(status, 0, out[-300:])
                self.assertTrue(any(answer in out for answer in answers), out[-300:])

    def test_stack(self):
        # The editor starts where the stack holds its share beside the
        # deepest nesting (the limit that the manual gives, in the line that
        # says editing is off); the steps of 4 KiB go across it.
        for kib in [*range(SMALLEST // KIB, 260, 8), *range(392, 456, 4)]:
            self.check(limited(STACK, kib))

    @unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than these limits")
    def test_address_space(self):
        for kib in range(5632, 11520, 64):
            self.check(limited(SPACE, kib), exhausted_allowed=True)

    def check_edited_or_exhausted(self, out, status, modes, edited_answers):
        """Where the first line was edited, all of edited_answers show;
        elsewhere editing was left off, with its line, or memory ran out
        (status 1). Never a signal, and the terminal's modes as they were."""
        self.assertEqual(modes, [self.FRESH], f"the terminal's modes changed: {out[-200:]}")
        self.assertIn(status, (0, 1, LOADER_REFUSED), out[-300:])
        if status == 1:
            self.assertIn(b"exception: std::bad_alloc\r\n", out)
        elif status == 0 and b"= 12\r\n" in out and b"line editing off: " not in out:
            for answer in edited_answers:
                self.assertIn(answer, out)

    @unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than these limits")
    def test_address_space_where_the_editor_starts(self):
        # From where the libraries can be mapped up to twice what a session
        # takes: wherever editing starts, the long line, the search and Tab
        # have room to finish.
        for kib in range(4096, 16384 + 1, 128):
            with self.subTest(kib=kib):
                modes = []
                out, status = at_terminal([CALCULATOR], [self.EDITED, *self.LONG],
                                          limited(SPACE, kib), modes=modes, edited=b"= 12\r\n")
                self.check_edited_or_exhausted(out, status, modes,
                                               [b"= 701\r\n", b"= 702\r\n", b"= 5\r\n"])

    @unittest.skipIf(FAIL_SHIM is None, "no allocation failure shim in this build")
    def test_each_allocation_failed_in_turn(self):
        # Each allocation of a session, its editor's start and its first
        # line, failed in turn (at most the first 1,000). In the start: the
        # normal session, editing left off with its line, or exhausted
        # memory. In a line, no key is lost: the line is edited, or memory
        # is exhausted.
        with tempfile.TemporaryDirectory() as folder:
            count = os.path.join(folder, "count")
            environment = {"TERM": "xterm", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin",
                           "LD_PRELOAD": FAIL_SHIM}
            at_terminal([CALCULATOR], self.EDITED + b"Q\r;\r",
                        env={**environment, "FAIL_COUNT": count})
            with open(count) as f:
                calls = int(f.read())
        for n in range(1, min(calls, 1000) + 1):
            with self.subTest(fail_at=n):
                modes = []
                out, status = at_terminal([CALCULATOR], self.EDITED + b"Q\r;\r",
                                          env={**environment, "FAIL_AT": str(n)}, modes=modes)
                self.check_edited_or_exhausted(out, status, modes, [])
                if status == 0 and b"line editing off: " not in out:
                    not_edited = b"Bad token\r\nBad token\r\n" in out
                    self.assertTrue(b"= 12\r\n" in out or (not_edited and not EDITING), out[-300:])


# A session with the keys that hand the editor keys of their own, each part
# typed at its prompt: Left (12 only where lines are edited), Up and Left,
# Tab (le: let), Ctrl-R and Enter, undo (Ctrl-_ takes 5+5 back); and the
# results they give.
# Each part ends a statement where lines are not edited too.
KEYED = [b"2\x1b[D1\x05;\r", b"5+5;\r", b"\x1b[A\x1b[D\x1b[D9\r;\r", b"le\tx=2;\r",
         b"\x125+5\r;\r", b"5+5\x1f7;\r", b"Q\r;\r"]
KEYED_RESULTS = [b"= 12", b"= 10", b"= 100", b"= 2", b"= 10", b"= 7"]
# The terminals and locales swept: a known type, the C locale, and a type
# the database lacks (driven as ANSI).
CONFIGURATIONS = [{"TERM": "xterm", "LC_ALL": "C.UTF-8"}, {"TERM": "xterm-256color", "LC_ALL": "C"},
                  {"TERM": "xterm-nosuch-emulator", "LC_ALL": "C.UTF-8"}]


def keyed_session(configuration, fail_at=None, count=None):
    """The keyed session with the allocation fail_at failed, and how it
    ended: "edited" with every result, "exhausted" (status 1, the
    exception, every result before it right), "off" (editing left off, with
    its line), or what went wrong."""
    environment = {**configuration, "PATH": "/usr/bin:/bin", "LD_PRELOAD": FAIL_SHIM}
    if fail_at is not None:
        environment["FAIL_AT"] = str(fail_at)
    if count is not None:
        environment["FAIL_COUNT"] = count
    modes = []
    try:
        out, status = at_terminal([CALCULATOR], KEYED, env=environment, modes=modes,
                                  edited=b"= 12\r\n")
    except AssertionError as hang:
        return f"hang: {hang}"
    results = re.findall(rb"= [0-9]+", out)
    if modes != [fresh_modes()]:
        return "modes changed"
    if status == 0 and b"line editing off: " in out:
        return "off"
    if status == 0 and results == KEYED_RESULTS:
        return "edited"
    if status == 1 and b"exception: std::bad_alloc\r\n" in out and \
            results == KEYED_RESULTS[:len(results)]:
        return "exhausted"
    return f"status {status}, results {b' '.join(results).decode()}"


@unittest.skipIf(FAIL_SHIM is None, "no allocation failure shim in this build")
class KeysWithMemoryFailing(unittest.TestCase):
    def setUp(self):
        # Looked at as it runs: the cases are listed before the module is built.
        if not EDITING:
            self.skipTest("a build with line editing")

    def test_each_allocation_of_a_keyed_session_failed_in_turn(self):
        # Each allocation of the keyed session failed in turn, in each
        # configuration: the session is edited, ends as exhausted memory
        # ends it, or leaves editing off; never a line other than the one
        # typed is evaluated. Four sessions at once, at most 600 each.
        for configuration in CONFIGURATIONS:
            with tempfile.TemporaryDirectory() as folder:
                count = os.path.join(folder, "count")
                self.assertEqual(keyed_session(configuration, count=count), "edited")
                with open(count) as f:
                    calls = min(int(f.read()), 600)
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                ways = list(pool.map(lambda n: keyed_session(configuration, n), range(1, calls + 1)))
            wrong = [(n, way) for n, way in enumerate(ways, 1)
                     if way not in ("edited", "exhausted", "off")]
            with self.subTest(**configuration):
                self.assertEqual(wrong, [], f"of {calls} allocations")


@unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than this limit")
class HugeToken(unittest.TestCase):
    """One token of 256 MiB in an address space of three times that and 64 MiB."""
    SIZE = 256 * MIB
    LIMIT = {resource.RLIMIT_AS: (3 * SIZE + 64 * MIB,) * 2}

    def run_file(self, script):
        with tempfile.TemporaryFile() as f, tempfile.TemporaryFile() as err:
            f.write(script)
            f.seek(0)
            out, _, status = run(f, self.LIMIT, stderr=err)
            err.seek(0)
            return out, err.read(), status

    def test_numeral(self):
        out, err, status = self.run_file(b"1." + b"0" * self.SIZE + b"1;")
        self.assertEqual((out, err, status), (b"> = 1\n> ", b"", 0))

    def test_declaration(self):
        out, err, status = self.run_file(b"let " + b"n" * self.SIZE + b" = 5;")
        self.assertEqual((out, err, status), (b"> = 5\n> ", b"", 0))

    def test_undefined_name_is_named_in_full_twice(self):
        name = b"u" * self.SIZE
        out, err, status = self.run_file(name + b";")
        self.assertEqual((out, status), (b"> > ", 0))
        self.assertTrue(err == (b"get: undefined name " + name + b"\n") * 2, f"{len(err)} bytes")


if __name__ == "__main__":
    entries.main()

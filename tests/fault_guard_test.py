#!/usr/bin/env python3
"""The fault guard around the editing library covers the library's own code
only: a fault planted in a key function of the program ends it by the signal,
one planted in the library ends the session as a fault of the library, and
the terminal's modes are restored either way.

fault_guard_test.py CALCULATOR SHIM: SHIM, preloaded, plants the faults."""
import os
import resource
import signal
import sys
import unittest

from pty_session import at_terminal, fresh_modes

CALCULATOR, SHIM = sys.argv.pop(1), sys.argv.pop(1)

# What is typed, in C.UTF-8, and how the session must end: the status, and
# what the terminal shows.
CASES = [
    # Alt-B, Alt-U: the word upper-cased by a key function, whose towupper
    # faults: the program's own fault, by its signal (and no core here).
    ("a fault in a key function", b"zz\x1bb\x1bu", -signal.SIGSEGV, b"> "),
    # Alt-B, Alt-L: the same, right after errno said that memory ran out:
    # still the program's own fault, not exhausted memory.
    ("a fault in a key function after ENOMEM", b"zz\x1bb\x1bl", -signal.SIGSEGV, b"> "),
    # The snowman drawn by the library, whose wcwidth faults.
    ("a fault in the library", "1+\u2603".encode(), 1,
     b"exception: the editing library faulted\r\n"),
    # The comet typed, taken by Ctrl-U and put back by Ctrl-Y, a key of the
    # program's, whose call into the library faults in wcslen: the
    # library's fault, ended where it happened.
    ("a fault in the library called from a key function", "1+\u2604\x15\x19".encode(), 1,
     b"exception: the editing library faulted\r\n"),
]


class Guard(unittest.TestCase):
    def test_faults(self):
        for name, keys, status, shown in CASES:
            with self.subTest(name):
                modes = []
                environment = {"TERM": "xterm", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin",
                               "LD_PRELOAD": SHIM}
                out, code = at_terminal([CALCULATOR], keys, env=environment, modes=modes,
                                        limits={resource.RLIMIT_CORE: (0, 0)})
                self.assertEqual(code, status, out[-300:])
                self.assertIn(shown, out)
                self.assertNotIn(b"bad_alloc", out)
                self.assertEqual(modes, [fresh_modes()], "the terminal's modes changed")


if __name__ == "__main__":
    unittest.main()

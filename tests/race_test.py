#!/usr/bin/env python3
"""Keys and signals that come between two steps of the program: keys typed
ahead of a line are read as keys, the editor goes on reading keys after a
Ctrl-C that throws them away, and a resize is drawn at once.

race_test.py CALCULATOR SHIM: SHIM, preloaded, holds the program at the
moment a case names (CALC_HOLD), while the test types or resizes."""
import os
import sys
import tempfile
import unittest

from key_fuzz import ANSWER, STATEMENT, Terminal

CALCULATOR, SHIM = sys.argv.pop(1), sys.argv.pop(1)


def held_at(moment, file):
    """The environment in which the shim holds the program at `moment`,
    saying so with `file`."""
    return {"LD_PRELOAD": SHIM, "CALC_HOLD": moment, "CALC_HELD": file}


class Races(unittest.TestCase):
    def goes_on(self, session, first_steps):
        """After first_steps(session), the editor reads keys, answers a
        statement and ends at Q, with status 0 and the modes as they were."""
        try:
            first_steps(session)
            self.assertTrue(session.settle(), "the editor does not read keys")
            start = len(session.out)
            self.assertTrue(session.exchange(STATEMENT, lambda: ANSWER in session.out[start:]),
                            "no answer")
            session.exchange(b"Q\r", session.gone)
        finally:
            modes = session.end()
        self.assertEqual(session.status, 0, bytes(session.out[-300:]))
        self.assertEqual(modes, session.modes)

    def test_ctrl_c_after_the_look_at_what_waits(self):
        with tempfile.TemporaryDirectory() as folder:
            looked = os.path.join(folder, "looked")

            def ctrl_c_after_the_look(session):
                self.assertTrue(session.exchange(b"", lambda: os.path.exists(looked)),
                                "no look at the line typed ahead")
                self.assertTrue(session.exchange(b"\x03", lambda: session.waiting() == 0),
                                "Ctrl-C left the line typed ahead")
                os.remove(looked)

            # 8; waits as the first line begins, and is looked at.
            self.goes_on(Terminal(CALCULATOR, 24, 80, "C", held_at("look", looked),
                                  typed_before=b"8;\r"),
                         ctrl_c_after_the_look)

    def test_a_nul_typed_last_after_a_line(self):
        # As the terminal goes back to reading whole lines, it takes the last
        # key waiting for a line's end, and a NUL there for a Ctrl-D.
        def nul_after_a_line(session):
            self.assertTrue(session.exchange(b"", lambda: b"> " in session.out), "no prompt")
            self.assertTrue(session.exchange(b"1+1;\r\x00", lambda: b"= 2\r\n" in session.out),
                            "no answer to the line")

        self.goes_on(Terminal(CALCULATOR, 24, 80, "C"), nul_after_a_line)

    def test_a_resize_as_the_editor_begins_to_wait(self):
        # Its signal comes after the reader has looked for what signals left
        # to do, and before it waits for a key: the line is drawn for the new
        # width at once (the terminal is asked where the cursor is).
        with tempfile.TemporaryDirectory() as folder:
            waits = os.path.join(folder, "waits")

            def resize_before_the_wait(session):
                self.assertTrue(session.exchange(b"", lambda: os.path.exists(waits)), "no wait")
                self.assertTrue(session.exchange(b"", lambda: b"> " in session.out), "no prompt")
                session.resize(24, 60)
                os.remove(waits)
                self.assertTrue(session.exchange(b"", lambda: b"\x1b[6n" in session.out),
                                "the resize waited for a key")

            self.goes_on(Terminal(CALCULATOR, 24, 80, "C", held_at("wait", waits)),
                         resize_before_the_wait)

if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The calculator in a real terminal (a tmux pane), typed at as a person would."""
import os
import shutil
import shlex
import subprocess
import sys
import time
import unittest

CALCULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "calculator"
RLWRAP = "--rlwrap" in sys.argv  # the line-editing case alone
if RLWRAP:
    sys.argv.remove("--rlwrap")
SKIPPED = 77  # ctest's code for a test that could not run here
WAIT = 10.0  # seconds; a bound, not a pause: every wait polls and returns early


class Pane:
    """A calculator in a pane of a tmux server of its own, so that no pane
    waits for another's server to go away."""

    def __init__(self, session, wrapper=""):
        self.session = session
        self.socket = f"calculator-test-{os.getpid()}-{session}"
        command = f"{wrapper}{shlex.quote(CALCULATOR)}; echo \"[exit $?]\"; sleep 60"
        self.tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "24", command)

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed: {run.stderr.strip()}")
        return run.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def screen(self):
        lines = self.tmux("capture-pane", "-p", "-t", self.session).split("\n")
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_for(self, lines):
        deadline = time.monotonic() + WAIT
        while True:
            screen = self.screen()
            if screen == lines:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"screen is {screen!r}, expected {lines!r}")
            time.sleep(0.02)

    def stays(self, lines, seconds=0.3):
        """The screen shows lines now, and still shows them a moment later."""
        self.wait_for(lines)
        time.sleep(seconds)
        assert self.screen() == lines, f"screen changed to {self.screen()!r}"

    def type(self, text):
        # tmux reads an argument that ends in ';' as a command separator.
        if text.endswith(";"):
            text = text[:-1] + "\\;"
        self.tmux("send-keys", "-t", self.session, "-l", text)

    def enter(self):
        self.tmux("send-keys", "-t", self.session, "Enter")

    def ctrl_d(self):
        self.tmux("send-keys", "-t", self.session, "C-d")

    def up(self):
        self.tmux("send-keys", "-t", self.session, "Up")


class Terminal(unittest.TestCase):
    def pane(self, session, wrapper=""):
        pane = Pane(session, wrapper)
        self.addCleanup(pane.close)
        return pane

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    def test_session(self):
        pane = self.pane("typed")
        pane.stays([">"])  # the prompt is on screen while the program waits
        pane.type("2+3")
        pane.enter()
        pane.stays(["> 2+3"])  # no result until the token after the statement
        pane.type(";")
        pane.enter()
        pane.wait_for(["> 2+3", ";", "= 5", ">"])
        pane.type("1/0; 4;")
        pane.enter()
        pane.wait_for(["> 2+3", ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", "> = 4", ">"])
        pane.type("1 +")
        pane.enter()
        pane.type("2;")
        pane.enter()
        pane.wait_for(["> 2+3", ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", "> = 4",
                       "> 1 +", "2;", "= 3", ">"])
        pane.type("Q")
        pane.enter()
        pane.wait_for(["> 2+3", ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", "> = 4",
                       "> 1 +", "2;", "= 3", "> Q", "[exit 0]"])

    @unittest.skipUnless(RLWRAP, "run with --rlwrap")
    def test_rlwrap_recalls_the_previous_line(self):
        # The calculator reads lines as the terminal gives them; rlwrap adds
        # editing and history on top, with no library in the program.
        pane = self.pane("rlwrap", "HOME=$(mktemp -d) rlwrap ")
        pane.wait_for([">"])
        pane.type("6*7;")
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", ">"])
        pane.up()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;"])
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;", "= 42", ">"])
        pane.type("Q")
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;", "= 42", "> Q", "[exit 0]"])

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    def test_end_of_input(self):
        pane = self.pane("eof")
        pane.wait_for([">"])
        pane.type("let x = 6; x*7;")
        pane.enter()
        pane.wait_for(["> let x = 6; x*7;", "= 6", "> = 42", ">"])
        pane.ctrl_d()
        pane.wait_for(["> let x = 6; x*7;", "= 6", "> = 42", ">", "[exit 0]"])  # a fresh line


if __name__ == "__main__":
    for tool in ["tmux"] + (["rlwrap"] if RLWRAP else []):
        if shutil.which(tool) is None:
            print(f"skipped: no {tool} (./scripts/deps.sh {'rlwrap' if tool == 'rlwrap' else 'terminal'})")
            sys.exit(SKIPPED)
    unittest.main()

"""A command in a pane of a tmux server of its own, and what a person sees
of it: the tests at a terminal read the screen, not the bytes."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time

WAIT = 10.0  # seconds; a bound, not a pause: every wait polls and returns early


class Pane:
    """A command in a pane of a tmux server of its own, so that no pane
    waits for another's server to go away. Its socket is in a folder of its
    own: servers that start at once, as tests in parallel do, never race
    for tmux's shared folder."""

    def __init__(self, session, command, environment=None, width=80, height=24):
        self.session = session
        self.folder = tempfile.mkdtemp(prefix="calculator-tmux-")
        self.socket = os.path.join(self.folder, "socket")
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in (environment or {}).items())
        try:
            self.tmux("new-session", "-d", "-s", session, "-x", str(width), "-y", str(height),
                      f"env {env} {command}" if env else command)
        except AssertionError:
            self.close()
            raise

    def tmux(self, *args):
        try:
            run = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                                 text=True, timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"tmux {args[0]} still running after {WAIT} s") from None
        if run.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed: {run.stderr.strip()}")
        return run.stdout

    def close(self):
        try:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True,
                           timeout=WAIT)
        except subprocess.TimeoutExpired:
            pass  # the server's folder goes all the same, and its socket with it
        shutil.rmtree(self.folder, ignore_errors=True)

    def screen(self):
        lines = self.tmux("capture-pane", "-p", "-t", self.session).split("\n")
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def shows(self, lines, tail=False):
        """Whether the screen comes to show lines (with tail, as its last
        lines) in time."""
        deadline = time.monotonic() + WAIT
        while True:
            screen = self.screen()
            if screen == lines or (tail and screen[-len(lines):] == lines):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)

    def wait_for(self, lines, tail=False):
        """The screen shows lines (with tail, as its last lines)."""
        if not self.shows(lines, tail):
            raise AssertionError(f"screen is {self.screen()!r}, expected {lines!r}")

    def stays(self, lines, seconds=0.3):
        """The screen shows lines now, and still shows them a moment later."""
        self.wait_for(lines)
        time.sleep(seconds)
        assert self.screen() == lines, f"screen changed to {self.screen()!r}"

    def scrollback_stays(self, lines, seconds=0.3):
        """tmux holds lines above the screen now, and still a moment later."""
        deadline = time.monotonic() + WAIT
        while self.scrollback() != lines:
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.scrollback()} lines in the scrollback, expected "
                                     f"{lines}; the screen is {self.screen()!r}")
            time.sleep(0.02)
        time.sleep(seconds)
        assert self.scrollback() == lines, f"scrollback changed to {self.scrollback()} lines"

    def everything(self):
        """The lines above the screen and on it."""
        lines = [line.rstrip() for line in
                 self.tmux("capture-pane", "-p", "-S", "-", "-t", self.session).split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def scrollback(self):
        return int(self.tmux("display", "-p", "-t", self.session, "#{history_size}"))

    def type(self, text):
        # tmux reads an argument that ends in ';' as a command separator,
        # and one that begins with '-' as a flag: such text goes as its
        # bytes, still at once.
        if text.endswith(";") or text.startswith("-"):
            self.tmux("send-keys", "-t", self.session, "-H", *(f"{b:02x}" for b in text.encode()))
        elif text:
            self.tmux("send-keys", "-t", self.session, "-l", text)

    def key(self, name):
        self.tmux("send-keys", "-t", self.session, name)

    def enter(self):
        self.key("Enter")

    def ctrl_d(self):
        self.key("C-d")

    def up(self):
        self.key("Up")

    def steps(self, steps):
        """Text to type, "<Key>" for a key by its tmux name, "<#XX YY>" for
        raw bytes sent at once, "<paste:TEXT>" to paste lines at once ("<bracketed
        paste:TEXT>" with the markers of bracketed paste, where the program turned
        it on), "<width:N>" to resize the window."""
        for step in steps:
            if step.startswith("<#"):
                self.tmux("send-keys", "-t", self.session, "-H", *step[2:-1].split())
            elif step.startswith("<paste:") or step.startswith("<bracketed paste:"):
                text = step[step.index(":") + 1:-1]
                self.tmux("set-buffer", text.replace("\\n", "\r"))
                bracketed = ["-p"] if step.startswith("<bracketed") else []
                self.tmux("paste-buffer", *bracketed, "-t", self.session)
            elif step.startswith("<width:"):
                self.tmux("resize-window", "-t", self.session, "-x", step[7:-1])
            elif step.startswith("<") and step.endswith(">") and len(step) > 2:
                self.key(step[1:-1])
            else:
                self.type(step)
            time.sleep(0.05)  # keys in order, as a person's arrive

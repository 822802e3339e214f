#!/usr/bin/env python3
"""Runs every example of a document and compares what it shows with the
block, line for line and blank for blank. The document is Markdown (code
blocks), such as README.md and CONTRIBUTING.md, or a manual page (no-fill
blocks between .nf and .fi).

A block whose first line starts with '$ ' is a command: it runs with the
built calculator first on the PATH, and both streams, as a terminal shows
them, are the rest of the block. With --terminal, the blocks whose first
line starts with '> ' are sessions at a terminal instead: each line that
starts with a prompt, '> ' or '. ', and goes on with what was typed (not
'= ', a result after a prompt) is typed into the calculator in a tmux pane
once the screen shows everything above it, and the screen must then show
the block, then the calculator's end. The sessions are those of a build
with line editing: in one without, such a test is skipped.

Usage: doc_examples.py DOCUMENT DIRECTORY_OF_CALCULATOR [--terminal]"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROFF_ESCAPES = {r"\(aq": "'", r"\(dq": '"', r"\-": "-", r"\e": "\\", r"\ ": " ", r"\&": ""}
SKIPPED = 77  # ctest's code for a test that could not run here
WAIT = 10.0  # seconds; a bound, not a pause: every wait polls and returns early


def unroff(line):
    return re.sub(r"\\\(aq|\\\(dq|\\-|\\e|\\ |\\&", lambda m: ROFF_ESCAPES[m.group(0)], line)


def blocks(text, manual):
    if manual:
        for block in re.findall(r"^\.nf\n(.*?)^\.fi\n", text, re.M | re.S):
            yield [unroff(line) for line in block.rstrip("\n").split("\n")]
    else:
        for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
            yield block.rstrip("\n").split("\n")


def run_command(lines, env):
    """The '$ ' example in lines: None where it shows what the block says,
    otherwise what it showed."""
    command, want = lines[0][2:], lines[1:]
    run = subprocess.run(["bash", "-c", "exec 2>&1\n" + command], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60)
    # A last line, ended or not, is the block's last line; the exact bytes
    # at the end are the end-to-end tests' to check.
    got = run.stdout.removesuffix("\n").split("\n")
    return None if got == want else f"example differs: {command}\n  expected: {want}\n  got:      {got}"


def typed(line):
    """What was typed on a line of a terminal session, or None for a line
    the calculator wrote."""
    if line[:2] in ("> ", ". ") and not line[2:].startswith("= "):
        return line[2:]
    return None


class Pane:
    """The calculator in a tmux pane of a server of its own, then its status."""

    def __init__(self, bindir, height):
        # A socket in a folder of its own: servers that start at once, as
        # tests in parallel do, never race for tmux's shared folder.
        self.folder = tempfile.mkdtemp(prefix="doc-examples-")
        self.socket = os.path.join(self.folder, "socket")
        command = (f"env TERM=xterm-256color PATH={shlex.quote(bindir)}:/usr/bin:/bin "
                   f"calculator; echo \"[exit $?]\"; sleep 60")
        try:
            self.tmux("new-session", "-d", "-s", "doc", "-x", "80", "-y", str(height), command)
        except AssertionError:
            self.close()
            raise

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed: {run.stderr.strip()}")
        return run.stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def screen(self):
        lines = [line.rstrip() for line in self.tmux("capture-pane", "-p", "-t", "doc").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_for(self, lines):
        """True once the screen shows lines, False if it does not in time."""
        deadline = time.monotonic() + WAIT
        while self.screen() != lines:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def type_line(self, text):
        # As bytes, ';' included, which tmux would take for its separator.
        if text:
            self.tmux("send-keys", "-t", "doc", "-H", *(f"{b:02x}" for b in text.encode()))
        self.tmux("send-keys", "-t", "doc", "Enter")


def run_session(lines, bindir):
    """The terminal session in lines: None where the screen shows the block,
    otherwise what it showed."""
    want = [line.rstrip() for line in lines]
    inputs = [i for i, line in enumerate(lines) if typed(line) is not None]
    pane = Pane(bindir, len(lines) + 4)
    try:
        expected = [">"]
        shown = pane.wait_for(expected)
        for n, i in enumerate(inputs):
            if not shown:
                break
            pane.type_line(typed(lines[i]))
            if n + 1 < len(inputs):
                following = inputs[n + 1]
                expected = want[:following] + [want[following][0]]  # up to its prompt
            else:
                expected = want + ["[exit 0]"]
            shown = pane.wait_for(expected)
        got = pane.screen()
    finally:
        pane.close()
    return None if shown else f"session differs at a terminal:\n  expected: {expected}\n  got:      {got}"


def main():
    document, bindir = sys.argv[1], os.path.abspath(sys.argv[2])
    terminal = "--terminal" in sys.argv[3:]
    if terminal and shutil.which("tmux") is None:
        print("skipped: no tmux (./scripts/deps.sh terminal)")
        return SKIPPED
    if terminal and not os.path.exists(os.path.join(bindir, "line_editor.so")):
        print("skipped: a build without line editing; the sessions shown are edited")
        return SKIPPED
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
    failures = count = 0
    with open(document, encoding="utf-8") as f:
        text = f.read()
    for lines in blocks(text, not document.endswith(".md")):
        if terminal and lines[0].startswith("> "):
            failure = run_session(lines, bindir)
        elif not terminal and lines[0].startswith("$ "):
            failure = run_command(lines, env)
        else:
            continue
        count += 1
        if failure:
            failures += 1
            print(failure)
    kind = "terminal sessions" if terminal else "examples"
    print(f"{os.path.basename(document)} {kind}: {count - failures} passed, {failures} failed")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

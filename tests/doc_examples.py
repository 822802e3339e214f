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
import shutil
import subprocess
import sys

from tmux_pane import Pane

ROFF_ESCAPES = {r"\(aq": "'", r"\(dq": '"', r"\-": "-", r"\e": "\\", r"\ ": " ", r"\&": ""}
SKIPPED = 77  # ctest's code for a test that could not run here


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


def run_session(lines, bindir):
    """The terminal session in lines: None where the screen shows the block,
    otherwise what it showed."""
    want = [line.rstrip() for line in lines]
    inputs = [i for i, line in enumerate(lines) if typed(line) is not None]
    pane = Pane("doc", "calculator; echo \"[exit $?]\"; sleep 60",
                {"TERM": "xterm-256color", "PATH": f"{bindir}:/usr/bin:/bin"}, height=len(lines) + 4)
    try:
        expected = [">"]
        shown = pane.shows(expected)
        for n, i in enumerate(inputs):
            if not shown:
                break
            pane.type(typed(lines[i]))
            pane.enter()
            if n + 1 < len(inputs):
                following = inputs[n + 1]
                expected = want[:following] + [want[following][0]]  # up to its prompt
            else:
                expected = want + ["[exit 0]"]
            shown = pane.shows(expected)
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

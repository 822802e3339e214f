#!/usr/bin/env python3
"""Runs every example of a document whose block starts with '$ ' and compares
what it prints (both streams, as a terminal shows them) with the block, line
for line and blank for blank. The document is Markdown (code blocks), such
as README.md and CONTRIBUTING.md, or a manual page (no-fill blocks between
.nf and .fi).
Usage: doc_examples.py DOCUMENT DIRECTORY_OF_CALCULATOR"""
import os
import re
import subprocess
import sys

ROFF_ESCAPES = {r"\(aq": "'", r"\(dq": '"', r"\-": "-", r"\e": "\\", r"\ ": " ", r"\&": ""}


def unroff(line):
    return re.sub(r"\\\(aq|\\\(dq|\\-|\\e|\\ |\\&", lambda m: ROFF_ESCAPES[m.group(0)], line)


def blocks(text, manual):
    if manual:
        for block in re.findall(r"^\.nf\n(.*?)^\.fi\n", text, re.M | re.S):
            yield [unroff(line) for line in block.rstrip("\n").split("\n")]
    else:
        for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
            yield block.rstrip("\n").split("\n")


def main():
    document, bindir = sys.argv[1], sys.argv[2]
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
    failures = count = 0
    with open(document, encoding="utf-8") as f:
        text = f.read()
    for lines in blocks(text, not document.endswith(".md")):
        if not lines[0].startswith("$ "):
            continue
        command, want = lines[0][2:], lines[1:]
        count += 1
        run = subprocess.run(["bash", "-c", "exec 2>&1\n" + command], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
        # A last line, ended or not, is the block's last line; the exact
        # bytes at the end are the end-to-end tests' to check.
        got = run.stdout.removesuffix("\n").split("\n")
        if got != want:
            failures += 1
            print(f"example differs: {command}\n  expected: {want}\n  got:      {got}")
    print(f"{os.path.basename(document)}: {count - failures} passed, {failures} failed")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs every example in the README whose block starts with '$ ' and compares
what it prints (both streams, as a terminal shows them) with the block.
Usage: readme_examples.py README.md DIRECTORY_OF_CALCULATOR"""
import os
import re
import subprocess
import sys


def examples(text):
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
        lines = block.rstrip("\n").split("\n")
        if lines[0].startswith("$ "):
            yield lines[0][2:], lines[1:]


def main():
    readme, bindir = sys.argv[1], sys.argv[2]
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
    failures = count = 0
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    for command, expected in examples(text):
        count += 1
        run = subprocess.run(["bash", "-c", command + " 2>&1"], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
        got = [line.rstrip() for line in run.stdout.split("\n")]
        want = [line.rstrip() for line in expected]
        if got != want:
            failures += 1
            print(f"example differs: {command}\n  expected: {want}\n  got:      {got}")
    print(f"{count - failures} passed, {failures} failed")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Every source file of the program has its own entry in the build's
compile_commands.json, those of the unit that CMake compiles them in too, so
that the tools that read it see each one.

Usage: compile_commands_test.py SOURCE_DIR BUILD_DIR"""
import json
import os
import sys

source, build = sys.argv[1:3]
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = {os.path.realpath(entry["file"]) for entry in json.load(f)}
sources = []
for folder, _, files in os.walk(os.path.join(source, "src")):
    sources += [os.path.realpath(os.path.join(folder, name)) for name in files if name.endswith(".cpp")]
missing = sorted(os.path.relpath(path, source) for path in sources if path not in entries)
if missing:
    print("no entry in compile_commands.json for:", " ".join(missing))
    sys.exit(1)
print(f"compile_commands.json: an entry for each of the {len(sources)} sources")

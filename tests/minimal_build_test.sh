#!/usr/bin/env bash
# Configuring, building and installing the program need only CMake and a
# compiler: not GoogleTest, not Python, and no sudo for a writable prefix.
set -euo pipefail
source="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { cmake -S "$source" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
         -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >"$work/log" 2>&1 &&
       cmake --build "$work/build" -j "$(nproc)" >>"$work/log" 2>&1 &&
       cmake --install "$work/build" --prefix "$work/prefix" >>"$work/log" 2>&1; }; then
  cat "$work/log"
  exit 1
fi
out="$(printf '6*7;' | "$work/prefix/bin/calculator")"
[ "$out" = $'> = 42\n> ' ] || { echo "installed program printed: $out"; exit 1; }
echo "minimal build ok"

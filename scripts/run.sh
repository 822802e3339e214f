#!/usr/bin/env bash
# Builds the calculator, quietly unless the build fails, and starts it with
# the arguments given (such as --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/deps.sh"
[ -x "$build/calculator" ] ||
  echo "building the calculator in $build (the first time only takes a while)" >&2
mkdir -p "$build"
log="$build/build.log"
# Line editing named, so that a folder once configured without it gets it back.
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALC_LINE_EDITING=ON &&
       cmake --build "$build" --target calculator -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec "$build/calculator" "$@"

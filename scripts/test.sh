#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite.
# Extra arguments go to cmake's configure step (for example -DCALC_SANITIZE=ON),
# and BUILD_DIR chooses the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" terminal manual
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALC_WERROR=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure

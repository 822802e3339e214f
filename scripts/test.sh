#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite.
# Extra arguments go to cmake's configure step: with -DCALC_SANITIZE=ON the
# suite runs under the sanitizers, in build-asan. BUILD_DIR chooses another
# build folder. The build's output goes to build.log in the build folder;
# passing tests are not listed, failures, skips and the summary are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
default="$root/build"
case " $* " in *" -DCALC_SANITIZE=ON "*) default="$root/build-asan" ;; esac
build="${BUILD_DIR:-$default}"
"$root/scripts/deps.sh" test terminal manual rlwrap package locales
mkdir -p "$build"
log="$build/build.log"
echo "building in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALC_WERROR=ON -DCALC_TESTS=ON "$@" &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed; the whole log is $log"
  exit 1
fi
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure |
  grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'

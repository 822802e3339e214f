#!/usr/bin/env bash
# Builds the fuzzer with clang and runs it: fuzz.sh [seconds] [workers].
# Its progress goes to build-fuzz/fuzz.log; the final statistics are shown.
# A finding is written to build-fuzz/artifacts/ and fails the run; replay one
# with: build-fuzz/fuzz/calculator_fuzz build-fuzz/artifacts/crash-...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
workers="${2:-1}"
build="$root/build-fuzz"
"$root/scripts/deps.sh" fuzz
mkdir -p "$build"
if ! { CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCALC_FUZZ=ON -DCALC_TESTS=OFF -DCALC_WERROR=ON -DCALC_LINE_EDITING=OFF &&
       cmake --build "$build" --target calculator_fuzz -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "fuzzer build failed; the whole log is $build/build.log"
  exit 1
fi
corpus="$build/corpus" # grows across runs; the seeds in fuzz/corpus stay as they are
mkdir -p "$corpus" "$build/artifacts"
flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
       -dict="$root/fuzz/calculator.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  flags+=(-fork="$workers" -ignore_crashes=0)
fi
echo "fuzzing for $seconds s on $workers worker(s); progress in $build/fuzz.log"
status=0
"$build/fuzz/calculator_fuzz" "${flags[@]}" "$corpus" "$root/fuzz/corpus" >"$build/fuzz.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$build/fuzz.log"
  echo "the fuzzer stopped with status $status; findings: $(ls "$build/artifacts")"
  exit "$status"
fi
grep -E '^(stat::|Done )' "$build/fuzz.log" || tail -n 5 "$build/fuzz.log"

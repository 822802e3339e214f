#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite.
# Extra arguments go to cmake's configure step, in a build folder named
# after them, so that build/ keeps the defaults that run.sh builds with:
# with -DCALC_SANITIZE=ON the suite runs under the sanitizers, in
# build-asan; with -DCALC_LINE_EDITING=OFF, in build-calc-line-editing-off.
# BUILD_DIR chooses another build folder. The build's output goes to
# build.log in the build folder; passing tests are not listed, failures,
# skips (each with its reason) and the summary are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
default="$root/build"
case " $* " in
  "  ") ;;
  *" -DCALC_SANITIZE=ON "*) default="$root/build-asan" ;;
  *) options="$(printf '%s' "$*" | tr '[:upper:]' '[:lower:]' |
                sed 's/\(^\| \)-d/\1/g; s/[^a-z0-9+]\{1,\}/-/g; s/^-//; s/-$//')"
     default="$root/build-${options:0:60}" ;;
esac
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
summary="$build/ctest.log"
status=0
# The tests' temporary files go in a folder of the run's own, which they leave empty.
tmp="$build/tmp"
rm -rf "$tmp"
mkdir -p "$tmp"
TMPDIR="$tmp" ctest --test-dir "$build" -j "$(nproc)" --output-on-failure | tee "$summary" |
  grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' || status=$?
left="$(find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)"
if [ -n "$left" ]; then
  echo "left in the temporary folder by the tests: $(echo "$left" | tr "\n" " ")"
  status=1
fi

# Each test that did not run, with the reason it gave (its "skipped: " line).
sed -n 's/^[[:space:]]*[0-9]\{1,\} - \(.*\) (Skipped)$/\1/p' "$summary" | while IFS= read -r name; do
  reason="$(awk -v name="$name" '
    $2 == "Test:" && $3 == name { here = 1; next }
    here && /^skipped: / { sub(/^skipped: /, ""); print; exit }
    here && /^<end of output>/ { exit }' "$build/Testing/Temporary/LastTest.log")"
  echo "skipped: $name: ${reason:-it gave no reason}"
done
exit "$status"

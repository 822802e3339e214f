#!/usr/bin/env bash
# CI's stages, as .ci/run calls them: a stage whose function fails in the
# middle fails there, runs none of its later steps and ends CI; a stage
# whose steps all pass says so and CI goes on.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A CI script of two stages; `middle` is the second step of the first.
run_ci()
{
  local middle="$1"
  cat >"$work/ci" <<EOF
set -euo pipefail
source "$root/.ci/stage.sh"
trap stage_total EXIT
steps()
{
  echo first >>"$work/log"
  $middle
  echo last >>"$work/log"
}
later() { echo later >>"$work/log"; }
stage "steps" steps
stage "later" later
EOF
  rm -f "$work/log"
  status=0
  bash "$work/ci" >"$work/out" 2>&1 || status=$?
}

expect()
{
  local what="$1" got="$2" want="$3"
  if [ "$got" != "$want" ]; then
    printf '%s: got %q, want %q\n' "$what" "$got" "$want"
    failures=$((failures + 1))
  fi
}

for middle in false "grep -q absent /dev/null" "test 1 -eq 2"; do
  run_ci "$middle"
  expect "status after '$middle'" "$status" 1
  expect "steps run after '$middle'" "$(cat "$work/log")" first
  expect "stage line after '$middle'" "$(tail -n 2 "$work/out" | head -n 1 | sed 's/after [0-9]* s$/after N s/')" \
    "== steps: FAILED after N s"
  expect "last line after '$middle'" "$(tail -n 1 "$work/out")" "CI: 0 passed, 1 failed"
done

run_ci true
expect "status when all pass" "$status" 0
expect "steps run when all pass" "$(tr '\n' ' ' <"$work/log")" "first last later "
expect "stage lines when all pass" "$(grep -c '^== .*: passed in [0-9]* s$' "$work/out")" 2
expect "last line when all pass" "$(tail -n 1 "$work/out")" "CI: 2 passed, 0 failed"

[ "$failures" -eq 0 ] || exit 1
echo "ci stage: all cases pass"

# A stage of CI: runs its command with a heading and ends with one line
# that says how it went; stage_total says how the whole run went. The command runs in a subshell of its own with
# errexit on: the stage fails at its first failing command, in a function's
# body too, as it would not inside `if`, where errexit is off.
# shellcheck shell=bash

stages_passed=0
stages_failed=0

# The run's last line, at its exit (`trap stage_total EXIT`): how many
# stages passed and how many failed.
stage_total()
{
  echo "CI: $stages_passed passed, $stages_failed failed"
}

stage()
{
  local name="$1" start=$SECONDS status=0
  shift
  echo
  echo "== $name"
  set +e
  (
    set -euo pipefail
    "$@"
  )
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    echo "== $name: passed in $((SECONDS - start)) s"
    stages_passed=$((stages_passed + 1))
  else
    echo "== $name: FAILED after $((SECONDS - start)) s"
    stages_failed=$((stages_failed + 1))
    exit 1
  fi
}

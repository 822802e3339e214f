# A stage of CI: runs its command with a heading and ends with one line
# that says how it went. The command runs in a subshell of its own with
# errexit on: the stage fails at its first failing command, in a function's
# body too, as it would not inside `if`, where errexit is off.
# shellcheck shell=bash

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
  else
    echo "== $name: FAILED after $((SECONDS - start)) s"
    exit 1
  fi
}

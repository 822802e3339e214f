#!/usr/bin/env bash
# The manual page renders without a warning and has the sections a reader looks for.
set -euo pipefail
page="$1"
command -v groff >/dev/null || { echo "skipped: no groff (./scripts/deps.sh manual)"; exit 77; }
warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
[ -z "$warnings" ] || { echo "groff: $warnings"; exit 1; }
if command -v man >/dev/null; then
  warnings="$(man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || { echo "man: $warnings"; exit 1; }
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS DIAGNOSTICS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^\.SH \"\?$section\"\?\$" "$page" || { echo "no $section section"; exit 1; }
done
echo "manual page ok"

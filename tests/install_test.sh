#!/usr/bin/env bash
# Installing puts the program and its manual page under the prefix, and the
# installed program runs.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/calculator" ] || { echo "bin/calculator not installed"; exit 1; }
[ -f "$prefix/share/man/man1/calculator.1.gz" ] || { echo "manual page not installed"; exit 1; }
# The line editor module in the library folder, when the build has one (the
# loader test checks that the installed program finds it there).
if [ -f "$build/line_editor.so" ] &&
   [ -z "$(find "$prefix" -path '*/lib*/calculator/line_editor.so' -type f)" ]; then
  echo "calculator/line_editor.so not installed in the library folder"
  exit 1
fi
out="$(printf '6*7;' | "$prefix/bin/calculator")"
[ "$out" = $'> = 42\n> ' ] || { echo "installed program printed: $out"; exit 1; }
echo "install ok"

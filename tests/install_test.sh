#!/usr/bin/env bash
# Installing puts the program and its manual page under the prefix, the
# installed program runs, and the README's way back out, the manifest's
# files removed, leaves no file under the prefix. The build's own manifest,
# a user's way back out of an install of theirs, is kept as it was.
set -euo pipefail
build="$1"
manifest="$build/install_manifest.txt"
prefix="$(mktemp -d)"
saved="$prefix.manifest"
if [ -f "$manifest" ]; then cp -p "$manifest" "$saved"; fi
restore()
{
  if [ -f "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$prefix"
}
trap restore EXIT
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
xargs -d '\n' rm -f <"$manifest"
left="$(find "$prefix" ! -type d)"
[ -z "$left" ] || { echo "the manifest's files removed, these stay: $left"; exit 1; }
echo "install ok"

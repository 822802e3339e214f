#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package that holds the program and its
# manual page under /usr and names its maintainer, its description and the
# shared libraries it needs; the program inside it runs.
set -euo pipefail
build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (./scripts/deps.sh package)"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$work/calculator_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb; made: $(ls "$work")"; exit 1; }
for field in Maintainer Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "the package has no $field"; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
if [ -f "$build/line_editor.so" ] && [ ! -f "$work/root/usr/lib/calculator/line_editor.so" ]; then
  echo "the package lacks the line editor module"
  exit 1
fi
# Every library that the program or its module needs comes from a package
# that Depends names.
depends="$(dpkg-deb -f "$deb" Depends)"
depended="$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ :].*//')" # the package names alone
needed="$(find "$work/root" -type f \( -name calculator -o -name '*.so' \) -exec readelf -d {} + |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)"
for library in $needed; do
  packages="$(dpkg -S "*/$library" 2>/dev/null | sed 's/[:,].*//' | sort -u || true)"
  [ -n "$packages" ] || { echo "no package holds $library"; exit 1; }
  found=false
  for package in $packages; do
    grep -q -x -F "$package" <<<"$depended" && found=true
  done
  $found || { echo "Depends ($depends) lacks the package of $library ($packages)"; exit 1; }
done
[ -f "$work/root/usr/share/man/man1/calculator.1.gz" ] || { echo "no gzipped manual page"; exit 1; }
out="$(printf '6*7;' | "$work/root/usr/bin/calculator")"
[ "$out" = $'> = 42\n> ' ] || { echo "packaged program printed: $out"; exit 1; }
echo "package ok: $(basename "$deb")"

#!/usr/bin/env bash
# scripts/package.sh makes a Debian package that holds the program, its line
# editor, its manual page and its documents under /usr, depends on the
# package of every library they need, runs, passes lintian (skipped, and
# said so, where lintian is not installed), comes out byte for byte the
# same from two folders, under two umasks, a second apart, and leaves
# nothing behind where it stops.
set -euo pipefail
source="$1"
for tool in dpkg-deb dpkg-shlibdeps git; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (./scripts/deps.sh package)"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two copies of the tree, build folders left out.
for copy in one two; do
  mkdir "$work/$copy"
  tar -C "$source" --exclude='./build*' -cf - . | tar -C "$work/$copy" -xf -
done
# One that stops, here at a build that fails, leaves nothing: no OUTDIR,
# nothing in the temporary folder.
mkdir "$work/broken" "$work/tmp"
tar -C "$source" --exclude='./build*' -cf - . | tar -C "$work/broken" -xf -
echo 'message(FATAL_ERROR "a build that fails")' >>"$work/broken/CMakeLists.txt"
if TMPDIR="$work/tmp" "$work/broken/scripts/package.sh" "$work/out-broken" >/dev/null 2>&1; then
  echo "package.sh of a tree that does not build succeeded"
  exit 1
fi
if [ -e "$work/out-broken" ] || [ -n "$(ls -A "$work/tmp")" ]; then
  echo "package.sh left behind: $(ls -d "$work/out-broken" "$work/tmp/"* 2>/dev/null)"
  exit 1
fi

deb="$(umask 022 && "$work/one/scripts/package.sh" "$work/out-one")"
sleep 1
again="$(umask 077 && "$work/two/scripts/package.sh" "$work/out-two")"
cmp "$deb" "$again" || { echo "two builds of one commit differ"; exit 1; }

for field in Maintainer Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "the package has no $field"; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/calculator usr/share/man/man1/calculator.1.gz \
            usr/share/doc/calculator/copyright usr/share/doc/calculator/changelog.gz; do
  [ -f "$work/root/$file" ] || { echo "the package lacks $file"; exit 1; }
done
# The module in the library folder of the install directories (on Debian a
# multiarch folder under usr/lib).
if [ -d "$work/one/src/line_editor" ] && pkg-config --exists libedit 2>/dev/null &&
   [ -z "$(find "$work/root/usr/lib" -path '*/calculator/line_editor.so' -type f)" ]; then
  echo "the package lacks the line editor module"
  exit 1
fi

# Every library that the program or its module needs comes from a package
# that Depends names.
depends="$(dpkg-deb -f "$deb" Depends)"
# The package names alone, one a line: alternatives count as any other.
depended="$(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ :].*//')"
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

out="$(printf '6*7;' | "$work/root/usr/bin/calculator")"
[ "$out" = $'> = 42\n> ' ] || { echo "packaged program printed: $out"; exit 1; }

# Last, so that a package at fault fails the test whether lintian is there or not.
if ! command -v lintian >/dev/null; then
  echo "skipped: the package is sound in everything but lintian's check, and there is no lintian" \
       "(./scripts/deps.sh package)"
  exit 77
fi
# lintian leaves files of its own (mldbm-elf-*) in TMPDIR: a folder that goes with $work.
mkdir -p "$work/lintian"
tags="$(TMPDIR="$work/lintian" lintian --pedantic "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)"
[ -z "$tags" ] || { echo "lintian:"; echo "$tags"; exit 1; }
echo "package ok, lintian's check included: $(basename "$deb")"

#!/usr/bin/env bash
# Builds the Debian package of this source tree into OUTDIR:
#   scripts/package.sh OUTDIR
# The package is reproducible: from any folder, under any umask and at any
# time, the same commit gives the same bytes. Its times are those of the
# last commit (SOURCE_DATE_EPOCH, unless already set), its modes are fixed,
# and what is compressed is compressed without names or times. Needs cmake,
# g++, dpkg-dev (./scripts/deps.sh package) and, for line editing, libedit-dev.
# Whatever way it stops, it leaves nothing behind but the package: its work
# is done in a folder of its own, and OUTDIR is made only for the package.
set -euo pipefail
umask 022
export LC_ALL=C TZ=UTC
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
case "$1" in
  /*) out="$1" ;;
  *) out="$PWD/$1" ;;
esac
command -v cmake >/dev/null || { echo "package.sh: no cmake (./scripts/deps.sh installs it)" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: no $tool, which comes with dpkg-dev; ./scripts/deps.sh package installs it," \
         "or as root: apt-get install dpkg-dev" >&2
    exit 1
  }
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
  [ -n "$SOURCE_DATE_EPOCH" ] || { echo "package.sh: no commit to date the package by; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

name=calculator
arch="$(dpkg --print-architecture)"
maintainer="Calculator Maintainers <maintainers@calculator.example>"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A signal ends the script through its exit, and so through the clean-up.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Built as Debian builds: Release, hardened with dpkg-buildflags.
if ! { cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
         >"$work/build.log" 2>&1 &&
       cmake --build "$work/build" -j "$(nproc)" >>"$work/build.log" 2>&1 &&
       DESTDIR="$work/root" cmake --install "$work/build" >>"$work/build.log" 2>&1; }; then
  cat "$work/build.log" >&2
  exit 1
fi
# The version that project() gave the configured build.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package.sh: no CMAKE_PROJECT_VERSION in the configured build" >&2; exit 1; }

pkg="$work/root"
doc="$pkg/usr/share/doc/$name"
# As dh_strip strips: no symbols, no comment or note sections.
strip --remove-section=.comment --remove-section=.note "$pkg/usr/bin/$name"
find "$pkg/usr/lib" -name '*.so' -exec strip --remove-section=.comment --remove-section=.note \
  --strip-unneeded {} + 2>/dev/null || true
# The manual page at -9n as policy asks (CMake's gzip keeps neither name nor time but packs less).
gzip -dc "$pkg/usr/share/man/man1/$name.1.gz" | gzip -9n >"$work/page.gz"
mv "$work/page.gz" "$pkg/usr/share/man/man1/$name.1.gz"
{
  echo "$name ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -d "@$SOURCE_DATE_EPOCH" -R)"
} | gzip -9n >"$doc/changelog.gz"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: $name"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  echo "License: Expat"
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"

# dpkg-shlibdeps names the packages of the libraries that the program and
# its module need.
mkdir -p "$work/source/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/source/debian/control"
elf_files=("$pkg/usr/bin/$name")
while IFS= read -r -d '' file; do elf_files+=("$file"); done < <(find "$pkg/usr/lib" -name '*.so' -print0 2>/dev/null)
depends="$(cd "$work/source" && dpkg-shlibdeps -O "${elf_files[@]/#/-e}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$pkg/usr" | cut -f1)
Depends: $depends
Section: math
Priority: optional
Description: interactive desk calculator for a text console
 The calculator reads statements from standard input and answers each with
 its value: double-precision arithmetic with + - * /, unary minus and
 parentheses, variables declared with "let", constants with "const", and
 assignment with "=". Errors are reported on standard error and the session
 goes on. At a terminal, lines can be edited and recalled, and Tab completes
 the declared names.
EOF
(cd "$pkg" && find usr -type f | sort | xargs md5sum) >"$pkg/DEBIAN/md5sums"

# Fixed modes and times, whatever the umask and the clock.
find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f -exec chmod 0644 {} +
chmod 0755 "$pkg/usr/bin/$name"
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$work/$deb" >/dev/null
mkdir -p "$out"
mv "$work/$deb" "$out/$deb"
echo "$out/$deb"

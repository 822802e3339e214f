#!/usr/bin/env bash
# Installs the Debian packages that a task needs, only those that are missing:
#   deps.sh            building the program: cmake g++ make, and for line
#                      editing at a terminal libedit-dev pkg-config (optional:
#                      without them the program is built without editing)
#   deps.sh test       the test suite too: libgtest-dev python3
#   deps.sh fuzz       the fuzzer: clang libclang-rt-dev
#   deps.sh libcxx     the suite built with clang and libc++: clang libc++-dev
#                      libc++abi-dev googletest (GoogleTest's source)
#   deps.sh bench      the benchmark: bc time python3
#   deps.sh format     the formatting check: clang-format
#   deps.sh shellcheck the shell scripts' check: shellcheck
# Optional groups, never fatal: when one cannot be installed, deps.sh says
# what goes without it and the command that installs it, and the tests that
# need it are skipped and say so:
#   deps.sh terminal   the terminal tests: tmux, and strace (to hold the
#                      program back just after its prompt, and to count a
#                      paste's writes)
#   deps.sh manual     the manual page test: groff-base man-db
#   deps.sh rlwrap     the test of a build without line editing: rlwrap
#   deps.sh package    the Debian package (package.sh) and its test: dpkg-dev,
#                      lintian (the package's check)
#   deps.sh locales    the tests under German locales: locales
# As root it runs apt-get; otherwise sudo apt-get; with neither it names the
# packages and the command that installs them, and fails where they are
# needed.
set -euo pipefail

need=()     # required and missing
optional=() # optional and missing
declare -A without=() # what goes without each optional package
want() { need+=("$@"); }
# may PACKAGE WHAT-GOES-WITHOUT-IT
may() { optional+=("$1"); without[$1]="$2"; }
has() { command -v "$1" >/dev/null; }

# The fuzzer's runtime is found by building with it, wherever the
# distribution keeps it for this processor.
fuzzer_links()
{
  local probe
  probe="$(mktemp -d)"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/f.cpp"
  clang++ -fsanitize=fuzzer "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

has cmake || want cmake
has g++ || want g++
has make || want make
editing="the calculator is built without line editing"
has pkg-config || may pkg-config "$editing"
[ -e /usr/include/histedit.h ] || may libedit-dev "$editing"
for group in "$@"; do
  case "$group" in
    test) [ -e /usr/include/gtest/gtest.h ] || want libgtest-dev
          has python3 || want python3 ;;
    fuzz) has clang++ || want clang
          { has clang++ && fuzzer_links; } || want libclang-rt-dev ;;
    libcxx) has clang++ || want clang
            [ -e /usr/include/c++/v1/iostream ] || [ -n "$(ls /usr/lib/llvm-*/include/c++/v1/iostream 2>/dev/null)" ] ||
              want libc++-dev libc++abi-dev
            [ -e /usr/src/googletest/CMakeLists.txt ] || want googletest ;;
    bench) has bc || want bc
           [ -x /usr/bin/time ] || want time
           has python3 || want python3 ;;
    format) has clang-format || want clang-format ;;
    shellcheck) has shellcheck || want shellcheck ;;
    terminal) has tmux || may tmux "the tests at a terminal are skipped"
              has strace || may strace "the terminal cases that hold the program back just after its prompt or count a paste's writes are skipped" ;;
    manual) has groff || may groff-base "the manual page test is skipped"
            has man || may man-db "the manual page test does without man's own check" ;;
    rlwrap) has rlwrap || may rlwrap "the test of rlwrap over a build without line editing is skipped" ;;
    package) has dpkg-shlibdeps || may dpkg-dev "package.sh cannot build the Debian package, and its test is skipped"
             has lintian || may lintian "the package test skips its lintian check" ;;
    locales) [ -d /usr/share/i18n/locales ] || may locales "the tests under German locales are skipped" ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
elif has sudo; then
  apt=(sudo env DEBIAN_FRONTEND=noninteractive apt-get) # sudo drops the variable otherwise
else
  apt=()
fi

updated=false
apt_install()
{
  ((${#apt[@]})) && has apt-get || return 1
  if ! $updated; then
    "${apt[@]}" update -qq >&2 || return 1
    updated=true
  fi
  "${apt[@]}" install -y -qq "$@" >&2
}

if ((${#need[@]})); then
  echo "deps.sh: installing ${need[*]}" >&2
  if ! apt_install "${need[@]}"; then
    echo "deps.sh: these packages are needed and could not be installed: ${need[*]}" >&2
    echo "deps.sh: install them as root with: apt-get install ${need[*]}" >&2
    exit 1
  fi
fi
# The command that installs packages, for whoever runs this.
install_command()
{
  if [ "$(id -u)" -eq 0 ]; then
    echo "apt-get install $*"
  elif has sudo; then
    echo "sudo apt-get install $*"
  else
    echo "apt-get install $* (as root)"
  fi
}

if ((${#optional[@]})); then
  echo "deps.sh: installing ${optional[*]} (optional)" >&2
  if ! apt_install "${optional[@]}"; then
    # One line for each thing that goes without, with the packages it lacks.
    declare -A lacking=()
    order=()
    for package in "${optional[@]}"; do
      what="${without[$package]}"
      [ -n "${lacking[$what]+set}" ] || order+=("$what")
      lacking[$what]="${lacking[$what]:+${lacking[$what]} }$package"
    done
    for what in "${order[@]}"; do
      echo "deps.sh: without ${lacking[$what]}, $what; to install: $(install_command "${lacking[$what]}")" >&2
    done
  fi
fi

# The oldest CMake the build accepts; older ones come with older releases.
cmake_version="$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')"
if [ "$(printf '%s\n' 3.20 "$cmake_version" | sort -V | head -n 1)" != 3.20 ]; then
  echo "deps.sh: cmake $cmake_version is older than 3.20, which the build needs" \
       "(Debian 12, Ubuntu 22.04 and later have it)" >&2
  exit 1
fi

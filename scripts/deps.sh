#!/usr/bin/env bash
# Installs the packages the build needs, and those named as arguments
# (fuzz, terminal, manual, bench, format), only where they are missing.
set -euo pipefail

need=()
want() { need+=("$@"); }
have_header() { [ -e "/usr/include/$1" ]; }

command -v cmake >/dev/null || want cmake
command -v g++ >/dev/null || want g++
command -v make >/dev/null || want make
command -v python3 >/dev/null || want python3
have_header gtest/gtest.h || want libgtest-dev

for extra in "$@"; do
  case "$extra" in
    fuzz)
      command -v clang++ >/dev/null || want clang
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        want libclang-rt-dev ;;
    terminal) command -v tmux >/dev/null || want tmux ;;
    manual) command -v groff >/dev/null || want groff-base
            command -v man >/dev/null || want man-db ;;
    bench) command -v bc >/dev/null || want bc
           [ -x /usr/bin/time ] || want time
           command -v python3 >/dev/null || want python3 ;;
    format) command -v clang-format >/dev/null || want clang-format ;;
    *) echo "deps.sh: unknown group '$extra'" >&2; exit 2 ;;
  esac
done

if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${need[*]}" >&2
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >&2
fi

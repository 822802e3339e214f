#!/usr/bin/env bash
# deps.sh as root, with sudo and with neither, on a PATH of stand-ins: `id`
# says who runs it, `sudo` runs its arguments, and `apt-get` logs what it
# was asked and "installs" a package by creating its command.
set -euo pipefail
deps="$(cd "$(dirname "$0")/.." && pwd)/scripts/deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh PATH holding the basic tools, and the stand-ins that a case asks for.
setup()
{
  local uid="$1"
  shift
  rm -rf "${work:?}/bin" "${work:?}/log"
  mkdir -p "$work/bin"
  for tool in bash env mktemp rm sed sort head printf cat chmod; do
    ln -s "$(type -P "$tool")" "$work/bin/$tool"
  done
  printf '#!/bin/bash\necho %s\n' "$uid" >"$work/bin/id"
  for tool in "$@"; do
    case "$tool" in
      sudo) printf '#!/bin/bash\necho "sudo $*" >>%q\nexec "$@"\n' "$work/log" >"$work/bin/sudo" ;;
      apt-get) cat >"$work/bin/apt-get" <<EOF
#!/bin/bash
echo "DEBIAN_FRONTEND=\$DEBIAN_FRONTEND apt-get \$*" >>"$work/log"
[ "\$1" = install ] || exit 0
for package in "\$@"; do
  case "\$package" in
    cmake) printf '#!/bin/bash\necho "cmake version 3.25.1"\n' >"$work/bin/cmake" ;;
    g++|make|tmux) printf '#!/bin/bash\n' >"$work/bin/\$package" ;;
  esac
  [ -e "$work/bin/\$package" ] && chmod +x "$work/bin/\$package"
done
exit 0
EOF
      ;;
      apt-get-fails) printf '#!/bin/bash\nexit 100\n' >"$work/bin/apt-get" ;;
      cmake) printf '#!/bin/bash\necho "cmake version 3.25.1"\n' >"$work/bin/cmake" ;;
      cmake-3.18) printf '#!/bin/bash\necho "cmake version 3.18.4"\n' >"$work/bin/cmake" ;;
      *) printf '#!/bin/bash\n' >"$work/bin/$tool" ;;
    esac
  done
  # The stand-ins only: the links lead to the system's own tools.
  local file
  for file in "$work/bin/"*; do
    [ -L "$file" ] || chmod +x "$file"
  done
}

# expect NAME STATUS PATTERN: deps.sh's status, and a pattern that its
# messages and the log of apt-get calls must hold.
expect()
{
  local name="$1" want_status="$2" pattern="$3" status=0
  shift 3
  PATH="$work/bin" DEBIAN_FRONTEND='' "$work/bin/bash" "$deps" "$@" >"$work/out" 2>&1 || status=$?
  cat "$work/log" >>"$work/out" 2>/dev/null || true
  if [ "$status" -ne "$want_status" ] || ! grep -q -e "$pattern" "$work/out"; then
    echo "FAILED: $name (status $status, wanted $want_status and '$pattern'):"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}

setup 0 apt-get
expect "root installs with apt-get" 0 \
  "^DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake g++ make$"

setup 1000 sudo apt-get
expect "a user with sudo keeps the noninteractive front end" 0 \
  "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .* cmake g++ make$"

setup 1000 apt-get
expect "a user with neither is told the command" 1 "install them as root with: apt-get install cmake g++ make"

# An optional package that could not be installed: what goes without it,
# in the words of the script that asked, and the command that installs it.
setup 1000 apt-get cmake g++ make
expect "an optional group is never fatal" 0 \
  "^deps.sh: without tmux, the tests at a terminal are skipped; to install: apt-get install tmux (as root)$" terminal
expect "building without editing is said as such" 0 \
  "^deps.sh: without pkg-config, the calculator is built without line editing; to install: apt-get install pkg-config (as root)$"
setup 1000 sudo apt-get-fails cmake g++ make pkg-config
expect "the package group names package.sh and sudo" 0 \
  "^deps.sh: without dpkg-dev, package.sh cannot build the Debian package, and its test is skipped; to install: sudo apt-get install dpkg-dev$" package
expect "lintian is in the package group" 0 "^deps.sh: without lintian, the package test skips its lintian check" package
setup 0 apt-get-fails cmake g++ make pkg-config
expect "root is told the plain command" 0 \
  "^deps.sh: without groff-base, the manual page test is skipped; to install: apt-get install groff-base$" manual

setup 0 apt-get cmake-3.18 g++ make
expect "an old cmake is named" 1 "cmake 3.18.4 is older than 3.20"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "deps.sh ok"

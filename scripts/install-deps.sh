#!/usr/bin/env bash
# Installs the Debian packages that one make target needs, and only those.
# Usage: scripts/install-deps.sh [demo|test|bench|check32|windows|fuzz]   (default: test)
#   demo     compiler, CMake and the libraries of the library, the tool
#            (ncurses for its browse screen) and the SQLite extension (with
#            the sqlite3 shell)
#   test     demo's, plus GoogleTest and the DBF readers the tests use as
#            outside clients, Google Benchmark so that the benchmarks
#            keep building with the tests, and tmux, the terminal that the
#            browse screen's tests run in
#   bench    demo's, plus Google Benchmark and SQLite
#   check32  compiler and CMake, plus the 32-bit multilib (amd64 only)
#   windows  CMake, the mingw-w64 cross compiler for 32-bit Windows, Samba
#            and its client (the share test), and Wine
#            with its 32-bit part (on amd64 this adds the i386 architecture
#            to dpkg first, which needs a fresh package list)
#   fuzz     demo's, plus clang and its compiler runtime (libFuzzer and the
#            sanitizers) of the same version
# Does nothing when every package is present. Otherwise installs the missing
# ones with apt-get, directly as root or through sudo -n (never asking for a
# password), waiting up to five minutes for another package manager's lock.
set -euo pipefail

target=${1:-test}
base=(g++ cmake make pkg-config)
library=(libcli11-dev libfmt-dev nlohmann-json3-dev libtbb-dev help2man libncurses-dev)
# The SQLite extension builds by default; its tests and benchmark run the shell.
library+=(libsqlite3-dev sqlite3)
case "$target" in
  demo) packages=("${base[@]}" "${library[@]}") ;;
  test) packages=("${base[@]}" "${library[@]}" libgtest-dev libgmock-dev
                  libbenchmark-dev libsqlite3-dev python3-dbfread shapelib tmux) ;;
  bench) packages=("${base[@]}" "${library[@]}" libbenchmark-dev libsqlite3-dev) ;;
  check32)
    packages=("${base[@]}")
    if [ "$(dpkg --print-architecture)" = amd64 ]; then packages+=(g++-multilib); fi
    ;;
  windows)
    packages=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686 wine samba smbclient)
    if [ "$(dpkg --print-architecture)" = amd64 ]; then packages+=(wine32:i386); fi
    ;;
  fuzz) packages=("${base[@]}" "${library[@]}" clang libclang-rt-dev) ;;
  *) echo "usage: $0 [demo|test|bench|check32|windows|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo -n)
fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
for p in "${missing[@]}"; do
  arch=${p#*:}
  [ "$arch" = "$p" ] && continue
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo[@]}" dpkg --add-architecture "$arch"
    "${apt[@]}" update   # the new architecture has no package list yet
  fi
done
if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

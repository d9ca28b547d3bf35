#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds examples/ against the
# installed package twice, through find_package(quoril) and through
# pkg-config, then runs both programs.
# Usage: install_example.sh BUILD_DIR EXAMPLES_DIR CXX
set -euo pipefail
build=$1 examples=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/quoril"
test -f "$work/prefix/include/quoril/quoril.h"

cmake -S "$examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
mkdir "$work/run1"
"$work/cmake-build/phone_book" "$work/run1"

pc_dir=$(dirname "$(find "$work/prefix" -name quoril.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quoril)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir quoril)
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++17 "$examples/phone_book.cpp" -o "$work/phone_book_pc" $flags -Wl,-rpath,"$libdir"
mkdir "$work/run2"
"$work/phone_book_pc" "$work/run2"
echo "installed package builds and runs through find_package and pkg-config"

#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds examples/ against the
# installed package four ways, then runs each program:
#   cmake-shared  find_package(quoril), quoril::quoril (examples/CMakeLists.txt)
#   cmake-static  find_package(quoril), quoril::quoril_static
#   pc-shared     pkg-config --cflags --libs quoril
#   pc-static     pkg-config --static --cflags --libs quoril, with the archive
#                 named in place of -lquoril (which would take the shared
#                 library lying beside it)
# The static programs must not need libquoril.so.
# Usage: install_example.sh BUILD_DIR EXAMPLES_DIR CXX
set -euo pipefail
build=$1 examples=$(realpath "$2") cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/quoril"
test -f "$work/prefix/include/quoril/quoril.h"

# run_example NAME PROGRAM: runs the program in a folder of its own.
run_example() {
  mkdir "$work/run-$1"
  "$2" "$work/run-$1"
}

# check_static NAME PROGRAM: the program holds the library itself.
check_static() {
  local dynamic
  dynamic=$(readelf -d "$2")
  if grep -q 'NEEDED.*libquoril' <<<"$dynamic"; then
    echo "$1: $2 needs the shared library"
    exit 1
  fi
}

cmake_build() {
  cmake -S "$2" -B "$work/build-$1" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  cmake --build "$work/build-$1" >/dev/null
}

cmake_build cmake-shared "$examples"
run_example cmake-shared "$work/build-cmake-shared/phone_book"

mkdir "$work/static-src"
cat >"$work/static-src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(quoril_static_example LANGUAGES CXX)
find_package(quoril REQUIRED)
add_executable(phone_book "$examples/phone_book.cpp")
target_link_libraries(phone_book PRIVATE quoril::quoril_static)
CMAKE
cmake_build cmake-static "$work/static-src"
check_static cmake-static "$work/build-cmake-static/phone_book"
run_example cmake-static "$work/build-cmake-static/phone_book"

pc_dir=$(dirname "$(find "$work/prefix" -name quoril.pc)")
pc() { PKG_CONFIG_PATH="$pc_dir" pkg-config "$@" quoril; }
flags=$(pc --cflags --libs)
libdir=$(pc --variable=libdir)
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++17 "$examples/phone_book.cpp" -o "$work/phone_book_pc" $flags -Wl,-rpath,"$libdir"
run_example pc-shared "$work/phone_book_pc"

static_flags=$(pc --static --cflags --libs)
static_flags=${static_flags//-lquoril/-l:libquoril.a}
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++17 "$examples/phone_book.cpp" -o "$work/phone_book_pc_static" $static_flags
check_static pc-static "$work/phone_book_pc_static"
run_example pc-static "$work/phone_book_pc_static"
echo "installed package builds and runs through find_package and pkg-config, shared and static"

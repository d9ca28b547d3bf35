#!/usr/bin/env bash
# Installs QUORIL into a temporary prefix and uses what it installed as a
# user would, with no environment variable but what each step names (no
# LD_LIBRARY_PATH, no PKG_CONFIG_PATH beyond the prefix's):
#   - builds examples/ against the installed package four ways and runs
#     each program:
#       cmake-shared  find_package(quoril), quoril::quoril (examples/CMakeLists.txt),
#                     and once more installed by a project of its own
#       cmake-static  find_package(quoril), quoril::quoril_static
#       pc-shared     pkg-config --cflags --libs quoril, those flags alone
#       pc-static     pkg-config --static --cflags --libs quoril, with the
#                     archive named in place of -lquoril (which would take
#                     the shared library lying beside it)
#     the static programs must not need libquoril.so, and the shared ones
#     find it through the run path the package gives them;
#   - runs the README's tool examples with the installed quoril on the PATH
#     (browse aside: it needs a terminal; its own tests run it in tmux);
#   - finds every command's help examples in the installed manual page;
#   - completes a command and an option with the installed bash completion.
# Usage:
#   install_example.sh BUILD_DIR EXAMPLES_DIR CXX    installs the build
#       (cmake --install BUILD_DIR --prefix ...)
#   install_example.sh --fresh SOURCE_DIR CXX        copies the source's files
#       as a clone has them and runs `make install PREFIX=...` in the copy
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if [ "$1" = --fresh ]; then
  source_dir=$(realpath "$2") cxx=$3
  mkdir "$work/clone"
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      xargs -0 cp --parents -t "$work/clone")
  else
    (cd "$source_dir" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name demo ! -name .git \
      -exec cp -r -t "$work/clone" {} +)
  fi
  make -C "$work/clone" install PREFIX="$prefix" JOBS=2 >"$work/make.log" 2>&1 || {
    cat "$work/make.log"
    exit 1
  }
else
  build=$1 source_dir=$(realpath "$2/..") cxx=$3
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
examples=$source_dir/examples
test -x "$prefix/bin/quoril"
test -f "$prefix/include/quoril/quoril.h"

# run_example NAME PROGRAM: runs the program in a folder of its own, with
# an empty environment.
run_example() {
  mkdir "$work/run-$1"
  env -i "$2" "$work/run-$1"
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
  cmake -S "$2" -B "$work/build-$1" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  cmake --build "$work/build-$1" >/dev/null
}

# example_project NAME TARGET: a project of the example program linked with
# quoril::TARGET, which installs it.
example_project() {
  mkdir "$work/$1-src"
  cat >"$work/$1-src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(quoril_$1 LANGUAGES CXX)
find_package(quoril REQUIRED)
add_executable(phone_book "$examples/phone_book.cpp")
target_link_libraries(phone_book PRIVATE quoril::$2)
install(TARGETS phone_book)
CMAKE
}

cmake_build cmake-shared "$examples"
run_example cmake-shared "$work/build-cmake-shared/phone_book"
# Installed by its own project: CMake drops the build tree's run path, so
# the package's own is what finds the library.
example_project installed quoril
cmake_build cmake-installed "$work/installed-src"
cmake --install "$work/build-cmake-installed" --prefix "$work/app" >/dev/null
run_example cmake-installed "$work/app/bin/phone_book"

example_project static quoril_static
cmake_build cmake-static "$work/static-src"
check_static cmake-static "$work/build-cmake-static/phone_book"
run_example cmake-static "$work/build-cmake-static/phone_book"

pc_dir=$(dirname "$(find "$prefix" -name quoril.pc)")
pc() { env -i PATH="$PATH" PKG_CONFIG_PATH="$pc_dir" pkg-config "$@" quoril; }
flags=$(pc --cflags --libs)
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++17 "$examples/phone_book.cpp" -o "$work/phone_book_pc" $flags
run_example pc-shared "$work/phone_book_pc"

static_flags=$(pc --static --cflags --libs)
static_flags=${static_flags//-lquoril/-l:libquoril.a}
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++17 "$examples/phone_book.cpp" -o "$work/phone_book_pc_static" $static_flags
check_static pc-static "$work/phone_book_pc_static"
run_example pc-static "$work/phone_book_pc_static"

# The README's tool examples, as printed, in a folder with the file they import.
mkdir -p "$work/readme/examples"
cp "$examples/people.csv" "$work/readme/examples/"
awk '/^## The quoril tool by example/ {on = 1} on && /^```sh$/ {code = 1; next} code && /^```$/ {exit} code' \
  "$source_dir/README.md" | grep -v '^quoril browse' >"$work/readme/examples.sh"
test -s "$work/readme/examples.sh"
(cd "$work/readme" && env -i PATH="$prefix/bin:/usr/bin:/bin" bash -e examples.sh >"$work/readme.log" 2>&1) || {
  echo "the README's examples failed:"
  cat "$work/readme.log"
  exit 1
}

# Every command's examples in the manual page, as man shows it.
manpage=$prefix/share/man/man1/quoril.1
if command -v man >/dev/null; then
  shown=$(env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$manpage" 2>/dev/null | col -b)
else
  shown=$(sed -e 's/\\-/-/g' -e 's/\\e/\\/g' "$manpage" | perl -CS -pe 's/\\\[u([0-9A-F]{4})\]/chr(hex($1))/ge')
fi
quoril=$prefix/bin/quoril
mapfile -t commands < <("$quoril" --help | awk '/^Subcommands:$/ {on = 1; next} on && /^$/ {exit} on {print $1}')
test ${#commands[@]} -gt 0
for command in "${commands[@]}"; do
  examples_of=$("$quoril" "$command" --help | awk '/^Examples:$/ {on = 1; next} on && /^  quoril/ {sub(/^ +/, ""); print}')
  test -n "$examples_of" || { echo "quoril $command --help has no examples"; exit 1; }
  while IFS= read -r line; do
    grep -qF -- "$line" <<<"$shown" || { echo "the manual page lacks '$line' of quoril $command"; exit 1; }
  done <<<"$examples_of"
done

# The completion, as bash runs it for a word being typed.
completion=$prefix/share/bash-completion/completions/quoril
complete_words() {
  env -i bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quoril; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
test "$(complete_words quoril bro)" = browse
test "$(complete_words quoril --shared browse people.dbf --wr)" = --write
test "$(complete_words quoril --lock)" = --lock-timeout
echo "installed: the package builds and runs through find_package and pkg-config, shared and static, without" \
  "LD_LIBRARY_PATH; the README's examples run; the manual page and the completion hold every command"

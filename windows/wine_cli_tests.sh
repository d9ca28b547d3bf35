#!/bin/bash
# Runs one of the native command-line test programs of the same checkout
# (build-asan/cli_NAME_test) with quoril.exe under Wine as the tool it
# starts: its cases then check the Windows build's commands, options,
# messages and exit codes against what the Linux tool is tested for.
# Usage: wine_cli_tests.sh SOURCE_DIR QUORIL_EXE TEST_PROGRAM [GTEST_FILTER]
# Skipped (exit 77) when the native build or its test program is missing.
set -u
source "$(dirname "$0")/native_tool.sh"
source_dir=$1 exe=$2 program=$3 filter=${4:-*}
quoril_find_native "$source_dir"
if [ ! -x "$NATIVE_DIR/$program" ]; then
  echo "skipped: $NATIVE_DIR/$program is not built (run make test first)"
  exit $QUORIL_SKIP
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
quoril_make_wine_tool "$exe" "$scratch/tool"
QUORIL_BIN=$WINE_TOOL "$NATIVE_DIR/$program" --gtest_filter="$filter" --gtest_brief=1

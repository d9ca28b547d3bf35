#!/usr/bin/env bash
# Runs quoril-bench (QUORIL against SQLite, a few minutes) and the SQLite
# extension's benchmark (bench/sqlite/) from a Release build; with --all also
# every Google Benchmark program of bench/.
# Usage: scripts/bench.sh BUILD_DIR [--all] [quoril-bench options]
set -euo pipefail
build=${1:-build}
shift || true
all=0
if [ "${1:-}" = --all ]; then
  all=1
  shift
fi
[ -x "$build/quoril-bench" ] || { echo "no quoril-bench in $build (is SQLite's library installed?)" >&2; exit 1; }
"$build/quoril-bench" "$@"
# The SQLite extension against native SQLite and the tool's export.
if [ -f "$build/quoril_sqlite.so" ]; then
  python3 "$(dirname "$0")/../bench/sqlite/extension_bench.py" "$build"
fi
[ "$all" = 1 ] || exit 0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done

#!/usr/bin/env bash
# Runs quoril-bench (QUORIL against SQLite, a few minutes) from a Release
# build; with --all also every Google Benchmark program of bench/.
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
[ "$all" = 1 ] || exit 0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done

#!/usr/bin/env bash
# Runs every benchmark binary of a Release build.
# Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
[ "$found" = 1 ] || echo "no benchmarks built in $build"

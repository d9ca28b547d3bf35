#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and fails when
# one of them crashes, leaks, runs out of memory or times out on an input.
# Usage: fuzz/run.sh [BUILD]   (default build-fuzz; make fuzz runs it)
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TIMEOUT   seconds one input may take (default 10)
# Writes BUILD/fuzz/: seeds/ (made anew by make_seeds from valid files),
# corpus/TARGET/ (kept between runs), logs/TARGET.log, and crashes/TARGET/
# with the input of every failure, which stays for the regression case
# (copy it to tests/fuzz_regressions/TARGET/). The targets write their
# files in one scratch folder under /dev/shm (else $TMPDIR or /tmp),
# removed at the end.
set -uo pipefail

build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-10}
rss_limit_mb=2048
out=$build/fuzz
source_dir=$(cd "$(dirname "$0")" && pwd)

if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
scratch=$(mktemp -d "$base/quoril_fuzz_run.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

rm -rf "$out/seeds"
mkdir -p "$out/seeds" "$out/logs"
if ! TMPDIR=$scratch "$build/make_seeds" "$out/seeds"; then
  echo "fuzz: make_seeds failed" >&2
  exit 1
fi

failed=()
for exe in "$build"/*_fuzz; do
  name=$(basename "$exe" _fuzz)
  mkdir -p "$out/corpus/$name" "$out/crashes/$name"
  options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_limit_mb"
           -print_final_stats=1 -artifact_prefix="$out/crashes/$name/")
  if [ -f "$source_dir/$name.dict" ]; then options+=(-dict="$source_dir/$name.dict"); fi
  log=$out/logs/$name.log
  TMPDIR=$scratch "$exe" "${options[@]}" "$out/corpus/$name" "$out/seeds/$name" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  corpus=$(find "$out/corpus/$name" -type f | wc -l)
  echo "fuzz $name: ${runs:-?} runs in ${seconds}s, ${coverage:-no coverage line}, corpus $corpus"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "fuzz $name FAILED (exit $status); inputs kept in $out/crashes/$name/:" >&2
    ls "$out/crashes/$name" >&2
    grep -E 'ERROR|SUMMARY|==[0-9]+==|runtime error|#[0-9]+ 0x' "$log" | head -40 >&2
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a failure"

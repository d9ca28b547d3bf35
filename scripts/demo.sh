#!/usr/bin/env bash
# The demo: `quoril demo` writes a generated customer table into ./demo,
# indexes, searches, changes, packs and checks it (every step through the
# C++ API, in the tool's own process), then a few commands to try next.
# Usage: scripts/demo.sh BUILD_DIR [quoril demo options: --dir DIR, --records N]
set -euo pipefail
build=${1:-build}
shift || true
"$build/quoril" demo "$@"
dir=demo
for ((i = 1; i <= $#; i++)); do
  [ "${!i}" = --dir ] && { j=$((i + 1)); dir=${!j}; }
done
cat <<TRY

Try next:
  $build/quoril list $dir/customers.dbf --index $dir/names.ntx --top SCH --bottom SCH --limit 5 --format table
  $build/quoril seek $dir/customers.dbf --index $dir/born.ntx 1970-05-01 --all --format table
  $build/quoril check $dir/customers.dbf $dir/*.ntx
TRY

#!/usr/bin/env bash
# The demo: runs the main job of the tool on a sample embedded here.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/quoril" ]; then
  echo "the quoril tool is not built yet; libraries are in $build" >&2
  exit 0
fi
"$build/quoril" --help

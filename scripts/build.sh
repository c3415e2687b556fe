#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [extra cmake arguments...]: configures and builds the project.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
jobs=${VELKORA_JOBS:-$(nproc)}
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# VELKORA_TARGETS="a b": build only these targets (and what they need).
if [ -n "${VELKORA_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $VELKORA_TARGETS
else
  cmake --build "$dir" -j "$jobs"
fi

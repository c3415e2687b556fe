#!/usr/bin/env bash
# The project's test command: installs what it needs, builds, and runs every test three ways:
# a normal build, an address+undefined sanitizer build, and a thread sanitizer build of the
# tests that run two threads. Window tests run under a private Xvfb display. After the normal
# build, the release (scripts/release.sh into build-release/dist) gets the release check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if [ "${VELKORA_SKIP_DEPS:-0}" != 1 ]; then
  scripts/install-deps.sh
fi

echo "== layers"
scripts/check-layers.sh
echo "== source lists"
scripts/check-source-lists.sh

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
# A private display for the window tests; -displayfd picks a free number.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <&"$dfd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"

run_ctest() {  # dir, extra ctest arguments
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j 2 "$@")
}

echo "== normal build"
scripts/build.sh build
run_ctest build

echo "== release build and its check"
# What is shipped: the Release build that scripts/release.sh makes, checked as a user gets it.
scripts/release.sh build-release/dist
release_status=0
tests/release/release_check.sh --dist build-release/dist --tools build/bin || release_status=$?
if [ "$release_status" != 0 ] && [ "$release_status" != 77 ]; then exit "$release_status"; fi

echo "== address and undefined behaviour sanitizers"
scripts/build.sh build-asan -DVELKORA_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan -LE ui

echo "== thread sanitizer (two-thread tests)"
# Only the two-thread test programs (*_mt_test) and the tools they start.
tsan_targets="velkora-service velkora-full-installer velkora velkora-sign"
for src in tests/*_mt_test.cc; do tsan_targets="$tsan_targets $(basename "$src" .cc)"; done
VELKORA_TARGETS="$tsan_targets" scripts/build.sh build-tsan -DVELKORA_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L threads

#!/usr/bin/env bash
# Runs the whole suite three times in a row with twice as many tests as cores
# while another process keeps every core busy: a test that leans on timing
# luck shows itself here. Run it before landing timing-sensitive changes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh test
cores=$(nproc)
load=()
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null || true' EXIT
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j $((2 * cores)) --timeout 1800 --repeat until-fail:3

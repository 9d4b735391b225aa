#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# The README's settings table against the keys the code reads: cheap, so first.
scripts/check-readme-settings.sh
# Every include points down a layer or within its folder.
scripts/layering.sh
# The log ends with how much of the build ccache served, pass or fail.
trap 'scripts/ccache-hits.sh build/test || true' EXIT
./scripts/deps.sh
./scripts/build.sh test
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
/usr/bin/time -o build/test/test-phase.time -f '%e %U %S' \
  ctest --test-dir build/test --output-on-failure -j "${QUORVEL_JOBS:-$(nproc)}" --timeout 900
if [ -f frontend/package.json ]; then
  # The page tests against the real back end drive the sanitizer build and
  # the programs around the fakes built beside it.
  (cd frontend && QUORVEL_BIN="$PWD/../build/test/quorvel" \
    QUORVEL_FAKE_STREAM_BIN="$PWD/../build/test/tests/fake_stream_session" npm test --silent)
fi

#!/usr/bin/env bash
# Configures and builds one of the two build trees: release (./run.sh) or
# test (sanitizers, ./test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?usage: scripts/build.sh release|test}

if [ -f frontend/package.json ]; then
  (cd frontend && npm run build --silent)
fi

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF) ;;
  # Line tables only: sanitizer reports keep their file and line, and the
  # tree stays a few gigabytes.
  test) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUORVEL_SANITIZE=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

# clang 16: g++ 12 miscompiles some of the coroutines this code uses.
cmake -S . -B "build/$kind" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  "${flags[@]}" >/dev/null
# The hit rate that test.sh prints covers this build only.
rm -f "build/$kind/ccache-stats.log"
cmake --build "build/$kind" -j "${QUORVEL_JOBS:-$(nproc)}"

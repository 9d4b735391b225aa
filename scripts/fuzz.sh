#!/usr/bin/env bash
# Builds the fuzz tree (coverage through the whole library) and runs every
# fuzz target for SECONDS each (default 60), one after the other. The
# entries a run adds stay in build/fuzz/corpus, out of the repository; a
# crash, hang or sanitizer report leaves its input in fuzz/crashes/ and the
# script ends non-zero. Each target's executions are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_BENCH=OFF >/dev/null
targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  targets+=("$name")
done
cmake --build build/fuzz -j "${QUORVEL_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p fuzz/crashes build/fuzz/logs
failed=()
summary=()
for name in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$name
  log=build/fuzz/logs/$name.log
  mkdir -p "$corpus"
  # New entries go to the first folder; the committed corpus is only read.
  # A slow input (10 s) or more than 2 GiB of memory counts as a finding.
  if ! nice -n 10 "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="fuzz/crashes/$name-" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    failed+=("$name")
  fi
  runs=$(grep -o '^stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  summary+=("$name: $runs executions")
done

printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs in fuzz/crashes/, logs in build/fuzz/logs/)" >&2
  exit 1
fi

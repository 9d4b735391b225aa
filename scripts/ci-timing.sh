#!/usr/bin/env bash
# Figures of the last build and test run of a tree: the summed compile time,
# the ten slowest steps, the ten headers and templates that cost most (from
# clang's -ftime-trace reports, in a tree configured with
# -DQUORVEL_TIME_TRACE=ON), and the test phase's wall and CPU time.
set -euo pipefail
tree=${1:-build/test}
log=$tree/.ninja_log
[ -f "$log" ] || { echo "no build log in $tree" >&2; exit 1; }
# The last entry of each output is the build that made it.
awk -F'\t' 'NR > 1 { ms[$4] = $2 - $1 } END { for (o in ms) print ms[o], o }' "$log" | sort -rn >"$tree/.step-times"
awk '{ sum += $1; n++; if ($1 > 45000) slow++ }
  END { printf "compile: %.1f s summed over %d steps, %d over 45 s\n", sum / 1000, n, slow }' "$tree/.step-times"
echo "ten slowest steps:"
head -10 "$tree/.step-times" | awk '{ printf "  %7.1f s  %s\n", $1 / 1000, $2 }'
if [ -n "$(find "$tree" -name '*.c*.json' -print -quit)" ]; then
  "$(dirname "$0")/time-trace-summary.py" "$tree" || true
else
  echo "headers: no -ftime-trace reports (configure with -DQUORVEL_TIME_TRACE=ON and build without ccache)"
fi
if [ -f "$tree/test-phase.time" ]; then
  read -r wall user sys <"$tree/test-phase.time"
  echo "test phase: ${wall} s wall, ${user} s user + ${sys} s system CPU"
fi
rm -f "$tree/.step-times"

#!/usr/bin/env bash
# Prints how many compiles of the last build of a tree ccache served.
set -euo pipefail
tree=${1:?usage: scripts/ccache-hits.sh build/test|build/release}
log=$tree/ccache-stats.log
if [ ! -s "$log" ]; then
  echo "ccache: no compiles recorded in $tree"
  exit 0
fi
CCACHE_STATSLOG=$log ccache --show-log-stats | sed 's/^/ccache: /'

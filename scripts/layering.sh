#!/usr/bin/env bash
# Prints the folder edges of src/ that break the layering rule: two folders
# that include each other, or a folder that includes one of a higher layer.
# A file of folder A that includes a header of folder B is an edge A -> B;
# a folder is the first directory under src/ (src/main.cpp stands above
# them all). Exits 1 when there is one.
# With --edges, prints every folder edge with its count instead; with
# --files, also the include lines behind each edge that breaks the rule.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder layer (higher layers may include lower ones, never the reverse)
layers='
runtime 0
log 0
net 0
solana 0
utils 0
shell 1
app_access 1
config 1
records 1
events 1
indicators 1
database 2
stream 3
cache 3
strategy 3
wallet 4
swap 4
fees 4
trading 5
stats 5
notifications 5
radar 6
trades 6
upkeep 6
backtesting 6
commands 7
app 8
'

edges=$(grep -rHo --include='*.cpp' --include='*.hpp' '^#include "[a-z_]*/' src |
  sed -nE 's|^src/([^/:]+)/[^:]*:#include "([a-z_]+)/$|\1 \2|p' |
  awk -v list="$(ls -d src/*/ | xargs -n1 basename | tr '\n' ' ')" '
    BEGIN { n = split(list, f, " "); for (i = 1; i <= n; i++) folder[f[i]] = 1 }
    NF == 2 && $1 != $2 && ($2 in folder) { count[$1 " -> " $2]++ }
    END { for (e in count) print e, count[e] }' | sort)

if [ "${1:-}" = "--edges" ]; then
  echo "$edges"
  exit 0
fi

if [ "${1:-}" = "--files" ]; then
  "$0" | sed -nE 's/^([a-z_]+) <-> ([a-z_]+):.*/\1 \2\n\2 \1/p; s/^([a-z_]+) \(layer [0-9]+\) -> ([a-z_]+) .*/\1 \2/p' |
    while read -r from to; do
      echo "== $from -> $to"
      grep -rHn --include='*.cpp' --include='*.hpp' "^#include \"$to/" "src/$from" | sed 's/^/  /'
    done
  exit 0
fi

echo "$edges" | awk -v table="$layers" '
  BEGIN {
    n = split(table, rows, "\n")
    for (i = 1; i <= n; i++) if (split(rows[i], c, " ") == 2) layer[c[1]] = c[2]
  }
  NF == 4 { from = $1; to = $3; has[from " " to] = $4; pairs[NR] = from " " to }
  END {
    bad = 0
    for (i in pairs) {
      split(pairs[i], p, " ")
      from = p[1]; to = p[2]
      if (!(from in layer)) { printf "%s: not in the layer table\n", from; bad++; continue }
      if (!(to in layer)) { printf "%s: not in the layer table\n", to; bad++; continue }
      if ((to " " from) in has && from < to) {
        printf "%s <-> %s: include each other (%d and %d includes)\n", from, to, has[from " " to], has[to " " from]
        bad++
      } else if (layer[to] > layer[from]) {
        printf "%s (layer %d) -> %s (layer %d): points up (%d includes)\n", from, layer[from], to, layer[to], has[from " " to]
        bad++
      }
    }
    if (bad) { printf "%d edges break the layering\n", bad; exit 1 }
    print "layering: every include points down or within its folder"
  }' | sort
exit "${PIPESTATUS[1]}"

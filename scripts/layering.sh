#!/usr/bin/env bash
# Prints the folder edges of src/ that break the layering rule: two folders
# that include each other, or a folder that includes one of a higher layer.
# A file of folder A that includes a header of folder B is an edge A -> B;
# a folder is the first directory under src/ (src/main.cpp stands above
# them all). Also counts the files whose namespace is not their folder's.
# Exits 1 when there is one of either.
# With --edges, prints every folder edge with its count instead; with
# --files, also the include lines behind each edge that breaks the rule and
# each file whose namespace is not its folder's.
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

# Files under src/ whose own names are not in their folder's namespace: every
# file opens quorvel::<folder> (src/log/ quorvel::logging) or a namespace
# inside it. A block of another folder's namespace may only forward-declare
# its classes, or define what that folder's header of the same name declares
# (app/ fills the seams app_access/ declares); a block outside quorvel only
# extends a library (std, fmt, nlohmann, SQLite, Asio) where a
# specialisation has to live.
namespace_mismatches() {
  find src -mindepth 2 \( -name '*.cpp' -o -name '*.hpp' \) | sort | while read -r file; do
    folder=${file#src/}; folder=${folder%%/*}
    [ "$folder" = log ] && folder=logging
    base=$(basename "$file" .cpp)
    awk -v folder="$folder" -v file="$file" -v base="$base" '
      function fail(why) { if (!bad) print file ": " why; bad = 1 }
      function implements(ns,   header) {
        header = ns "/" base ".hpp"
        sub(/^quorvel::/, "", header)
        return file ~ /\.cpp$/ && index(includes, "\"" header "\"") > 0
      }
      /^#include "/ { includes = includes " " $2 }
      /^namespace [A-Za-z_:]* *\{/ {
        ns = $2; sub(/\{.*/, "", ns)
        if (depth++ > 0) next
        n = split(ns, part, "::")
        foreign = 0
        if (part[1] == "quorvel") {
          if (n < 2) fail("opens namespace quorvel")
          else if (part[2] != folder && !implements(part[1] "::" part[2])) foreign = 1
        } else if (ns !~ /^(std|fmt|nlohmann|SQLite|asio|boost)(::|$)/) {
          fail("opens namespace " ns)
        }
        next
      }
      /^\}[ \t]*\/\/[ \t]*namespace/ { if (depth > 0) depth--; if (depth == 0) foreign = 0; next }
      foreign && /^\}/ { foreign = 0; depth = 0; next }
      foreign && !/^[ \t]*$/ && !/^[ \t]*\/\// && !/^[ \t]*(class|struct) [A-Za-z_0-9]+;[ \t]*$/ {
        fail("defines names in namespace " ns); foreign = 0
      }' "$file"
  done
}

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
  namespace_mismatches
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
layering=${PIPESTATUS[1]}

mismatches=$(namespace_mismatches | wc -l)
if [ "$mismatches" -gt 0 ]; then
  echo "$mismatches files open a namespace other than their folder's (--files lists them)"
  exit 1
fi
echo "namespaces: every file's names are in its folder's namespace"
exit "$layering"

#!/usr/bin/env bash
# Fails when README.md's settings table and the program's settings keys part:
# a key that a reader looks up (or that the defaults write) with no row in the
# table or the environment list, or a row of the table that no reader knows.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

# Upper-case texts in reader files that are no setting: an AI answer's finish
# reason, and a legacy key name that is only ever kept out of the overlay.
not_settings='^(MAX_TOKENS|PRIVATE_KEY)$'

# Files that read settings (the file's map, the overlay, the address-setting
# helpers), each with the header beside it, where key constants live.
readers() {
  grep -rlE 'load_config\(|ConfigMap|EnvStore::(get|set)|address_setting\(|setting_from\(' src \
    --include='*.cpp' --include='*.hpp' |
    while read -r file; do
      echo "$file"
      header="${file%.cpp}.hpp"
      if [ "$header" != "$file" ] && [ -f "$header" ]; then echo "$header"; fi
    done | sort -u
}

program_keys() {
  readers | xargs grep -ohE '"[A-Z][A-Z0-9]*(_[A-Z0-9]+)+"' | tr -d '"' | grep -vE "$not_settings" | sort -u
}

# The key of each row of the first table under "## Settings" (rows whose first
# cell is one backticked name), or of the table under its "### Environment".
readme_rows() {
  local part=$1
  awk -v part="$part" '
    /^## / { in_settings = ($0 == "## Settings"); in_env = 0; next }
    in_settings && /^### Environment/ { in_env = 1; next }
    in_settings && /^### / { in_env = 0; next }
    in_settings && ((part == "env") == in_env) && match($0, /^\| `[A-Z][A-Z0-9_]*` \|/) {
      print substr($0, RSTART + 3, RLENGTH - 6)
    }
  ' README.md | sort -u
}

program=$(program_keys)
table=$(readme_rows table)
environment=$(readme_rows env)
documented=$(printf '%s\n%s\n' "$table" "$environment" | sed '/^$/d' | sort -u)

missing=$(comm -23 <(echo "$program") <(echo "$documented"))
unknown=$(comm -13 <(echo "$program") <(echo "$table" | sed '/^$/d'))

status=0
if [ -z "$table" ]; then
  echo "README.md: no settings table under \"## Settings\"" >&2
  status=1
fi
if [ -n "$missing" ]; then
  echo "README.md lacks a row for these keys that the program reads:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  status=1
fi
if [ -n "$unknown" ]; then
  echo "README.md's settings table has rows for keys that no reader knows:" >&2
  echo "$unknown" | sed 's/^/  /' >&2
  status=1
fi
if [ "$status" = 0 ]; then
  echo "README settings table: $(echo "$table" | wc -l) keys match the program's readers"
fi
exit "$status"

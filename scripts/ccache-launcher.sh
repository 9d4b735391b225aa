#!/usr/bin/env bash
# The compiler launcher of both trees: ccache, set up so that a fresh clone
# in another folder reuses the objects of an earlier build.
# usage: ccache-launcher.sh SOURCE_DIR BUILD_DIR COMPILER ARGS...
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
export CCACHE_BASEDIR=$source_dir CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=25G CCACHE_PCH_EXTSUM=true \
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
  CCACHE_STATSLOG=$build_dir/ccache-stats.log

args=("$@")
out=""
for ((i = 0; i < ${#args[@]} - 1; i++)); do
  if [ "${args[i]}" = -o ]; then out=${args[i + 1]}; fi
done

# A precompiled header holds the absolute paths of its checkout, so its bytes
# differ from folder to folder. It is built directly, and ccache is given a
# checksum of what it holds instead: its preprocessed text without line
# markers.
if [[ $out == *.pch ]]; then
  "$@"
  text=()
  skip=0
  for ((i = 0; i < ${#args[@]}; i++)); do
    a=${args[i]}
    if ((skip)); then
      skip=0
      continue
    fi
    case $a in
      -o | -MT | -MF) skip=1; continue ;;
      -c | -MD) continue ;;
      -Xclang) if [ "${args[i + 1]:-}" = -emit-pch ]; then skip=1; continue; fi ;;
    esac
    text+=("$a")
  done
  "${text[@]}" -E -P -o - | sha256sum | cut -d' ' -f1 >"$out.sum"
  exit 0
fi

# A unity source, which CMake writes, includes its units by absolute path:
# compile a copy beside it that includes them by a path relative to it, so
# that its text is the same in every checkout. CMake's own file stays as it
# wrote it, so a new configure does not rewrite it.
for ((i = 1; i <= $#; i++)); do
  a=${!i}
  if [[ $a == */Unity/unity_*.cxx ]]; then
    up=$(realpath -m --relative-to="$(dirname "$a")" "$source_dir")
    copy=${a%.cxx}.relative.cxx
    prefix="#include \"$source_dir/"
    while IFS= read -r line || [ -n "$line" ]; do
      if [[ $line == "$prefix"* ]]; then line="#include \"$up/${line#"$prefix"}"; fi
      printf '%s\n' "$line"
    done <"$a" >"$copy.tmp" || exit 1
    mv "$copy.tmp" "$copy"
    set -- "${@:1:i-1}" "$copy" "${@:i+1}"
  fi
done

# ccache makes most absolute paths relative to the checkout, but not those
# passed through -Xclang (the precompiled header's include): do it here.
relative=()
for a in "$@"; do
  if [[ $a == "$source_dir"/* ]]; then a=$(realpath -m --relative-to=. "$a"); fi
  relative+=("$a")
done
exec ccache "${relative[@]}"

#!/usr/bin/env bash
# Builds and runs the wordmend benchmark: an add of 5,000 words and a merge of
# 20,000 learned words at the dictionary's limit of 2,799 blocks, beside a
# word-list-compress pipeline (aspell) and cp, and wordmend's peak memory for
# a 10-block and a 2,799-block dictionary.
#   bench/wordmend/run.sh [build-dir] [repetitions]
# The build folder defaults to build-bench/ (or BUILD_DIR); a folder that is
# already configured (such as test.sh's build/) is used as it is.  Scratch
# files go to a fresh folder under TMPDIR and are removed afterwards.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/tools/deps.sh"
lex_check_deps

dir=${BUILD_DIR:-$ROOT/build-bench}
reps=9
for a in "$@"; do
  case $a in
    ''|*[!0-9]*) dir=$a ;;
    *) reps=$a ;;
  esac
done

# The comparison pipeline needs word-list-compress from Debian's aspell.
if ! command -v word-list-compress >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing aspell (for word-list-compress) ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends aspell >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 || true
        apt-get install -y -qq --no-install-recommends aspell >/dev/null 2>&1; } ||
      echo "apt-get could not install aspell; the pipeline column is skipped." >&2
  else
    echo "word-list-compress is missing; install it with:" >&2
    echo "  sudo apt-get install --no-install-recommends aspell" >&2
    echo "(the pipeline column is skipped)" >&2
  fi
fi

gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF -DLEX_BENCH=ON >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
fi
cmake --build "$dir" --target bench_wordmend >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
echo "Build: $dir (${type:-default})"
export TMPDIR=${TMPDIR:-/tmp}
"$dir/bench/wordmend/bench_wordmend" "$reps"

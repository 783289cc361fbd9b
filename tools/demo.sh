#!/usr/bin/env bash
# Runs a program on a copy of the sample data in a new scratch folder, so
# that no file of the user's own is touched.
#   demo.sh BUILD_DIR [rulesmith|wordmend] [program arguments...]
set -euo pipefail
build=$(cd "$1" && pwd); shift   # absolute: the program runs in the scratch folder
prog=${1:-rulesmith}; [ $# -gt 0 ] && shift

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lexavo-demo.XXXXXX")
case "$prog" in
  rulesmith)
    if [ ! -f "$build/data/install/lx51us.rul" ]; then
      echo "The sample installation was not built ($build/data/install)." >&2; exit 1
    fi
    cp -r "$build/data/install/." "$scratch/"
    echo "Sample installation copied to $scratch (LXV51 points there)."
    if [ ! -t 0 ] || [ ! -t 1 ]; then
      echo "rulesmith needs a terminal of at least 80 x 25; run ./run.sh from one." >&2
      exit 0
    fi
    cd "$scratch"
    LXV51="$scratch" "$build/rulesmith/rulesmith" "$@" || true
    ;;
  wordmend)
    if [ ! -f "$build/data/spell/lx51en.mor" ]; then
      echo "The sample spelling dictionary was not built ($build/data/spell)." >&2; exit 1
    fi
    cp -r "$build/data/spell/." "$scratch/"
    echo "Sample spelling dictionary copied to $scratch."
    cd "$scratch"
    "$build/wordmend/wordmend" "$@" || true
    ;;
  *)
    echo "usage: ./run.sh [rulesmith|wordmend] [arguments...]" >&2; exit 2 ;;
esac
echo "Scratch folder kept: $scratch"

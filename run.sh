#!/usr/bin/env bash
# Set up, build, and run the programs on the sample data in a scratch folder,
# so that no file of the user's own is touched.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/tools/deps.sh"
lex_check_deps
lex_build "$ROOT/build"

echo
echo "Built:"
echo "  $ROOT/build/wordmend/wordmend    - spelling dictionary utility (add a word list, merge learned words, extract user words)"
echo "  $ROOT/build/rulesmith/rulesmith  - full-screen editor for the compiled grammar rule dictionary"
if [ -x "$ROOT/tools/demo.sh" ]; then
  exec "$ROOT/tools/demo.sh" "$ROOT/build" "$@"
fi

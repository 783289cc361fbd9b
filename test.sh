#!/usr/bin/env bash
# Set up, build and run the whole test suite.
#   ./test.sh             normal build in build/
#   ./test.sh --sanitize  AddressSanitizer + UBSanitizer build in build-asan/
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/tools/deps.sh"
lex_check_deps

dir="$ROOT/build"
opts=(-DLEX_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir="$ROOT/build-asan"
  opts+=(-DLEX_SANITIZE=ON -DLEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
lex_build "$dir" "${opts[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 300

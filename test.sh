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

# ctest's output is kept, so that the tests that did not run can be counted
# at the end: a test that skips (a missing tool outside CI) says so there.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 300 2>&1 | tee "$log" || status=$?

# Lists the tests ctest reports as "(Skipped)" or "(Disabled)": a count and
# their names on one line.
report_not_run() {
  local kind=$1 names n
  names=$(sed -n -E "s/^[[:space:]]*[0-9]+ - (.*) \($kind\)\$/\1/p" "$log" | sed -E 's/ +# GetParam.*//')
  n=$(printf '%s' "$names" | grep -c . || true)
  local word=tests
  [ "$n" = 1 ] && word=test
  if [ "$n" = 0 ]; then
    echo "0 tests $2."
  else
    echo "$n $word $2: $(printf '%s\n' "$names" | paste -sd, - | sed 's/,/, /g')"
  fi
}
echo
report_not_run Skipped skipped
report_not_run Disabled disabled
exit "$status"

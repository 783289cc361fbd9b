#!/usr/bin/env bash
# Builds and runs the pipeline benchmark on a dictionary of 3,499 rules with
# 299-byte advice: the four stages of rulesmith, ruletool compile and dump as
# whole processes, and the editing session (rulesmith on a pseudo-terminal),
# beside sort(1) of the same lines.
#   bench/pipeline/run.sh [repetitions]
# The build goes to build-bench/ (override with BUILD_DIR); the scratch
# files go to a fresh folder under TMPDIR and are removed afterwards.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/tools/deps.sh"
lex_check_deps
dir=${BUILD_DIR:-$ROOT/build-bench}
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF -DLEX_BENCH=ON >/dev/null
fi
cmake --build "$dir" --target bench_pipeline >/dev/null
export TMPDIR=${TMPDIR:-/tmp}
exec "$dir/bench/pipeline/bench_pipeline" "${1:-15}"

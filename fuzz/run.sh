#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), seeds each corpus from the sample data, runs
# every target for the given time and prints, per target, the executions,
# crashes, hangs and out-of-memory runs.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     default 60 seconds, every target
#
# The targets run side by side; each gets FUZZ_JOBS / (number of targets)
# worker processes (libFuzzer's fork mode), FUZZ_JOBS being the number of
# cores unless set, or FUZZ_WORKERS_<target> of them where that is set (the
# slower targets need more for the same number of executions).  A crash or hang does not stop a target: it is counted,
# its input kept under build-fuzz/work/artifacts/TARGET/, and the run ends
# with status 1.  The corpora grow in build-fuzz/work/corpus/ from run to
# run.  Other settings: FUZZ_BUILD (the build folder, default build-fuzz).
# Installs clang with apt-get when it is missing and we are root.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
case $seconds in
  ''|*[!0-9]*) echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

. "$ROOT/tools/deps.sh"
lex_check_deps clang libclang-rt-14-dev

build=${FUZZ_BUILD:-$ROOT/build-fuzz}
work=$build/work
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$build" "${gen[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# The targets (fuzz/targets.cmake) and the longest input each one takes.
all_targets=(spell_dict word_sources rule_dict work_line store_load ascii_rules help_file host_file)
declare -A max_len=(
  [spell_dict]=8192 [word_sources]=1024 [rule_dict]=4096 [work_line]=2048
  [store_load]=4096 [ascii_rules]=2048 [help_file]=4096 [host_file]=1024)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz/run.sh: no target $t (one of: ${all_targets[*]})" >&2; exit 2; }
done

rm -rf "$work/seeds"
"$ROOT/fuzz/seeds.sh" "$work/seeds" "$build/data/spell" "$build/data/install"

cores=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
jobs=$(( cores / ${#targets[@]} ))
[ "$jobs" -ge 1 ] || jobs=1
# The targets' scratch folders go into one folder of this run, removed at
# the end (a worker ended by the fuzzer leaves its own behind).
scratch_base=/dev/shm
[ -w "$scratch_base" ] || scratch_base=$work
export TMPDIR=$scratch_base/lexavo-fuzz-run-$$
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "Fuzzing ${#targets[@]} target(s) for $seconds s each, $jobs worker(s) each (or FUZZ_WORKERS_<target>); logs in $work/logs/"
mkdir -p "$work/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  (
    cd "$work/artifacts/$t"   # fork mode leaves its per-job logs here
    w=FUZZ_WORKERS_$t
    exec "$build/fuzz_$t" -fork="${!w:-$jobs}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]}" \
      -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" "$work/seeds/$t"
  ) >"$work/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

# The last status line of each target: "#EXECS: ... oom/timeout/crash: O/T/C ...".
printf '\n%-14s %14s %8s %6s %5s  %s\n' target executions crashes hangs ooms artifacts
for t in "${targets[@]}"; do
  line=$(grep -E '^#[0-9]+: cov:' "$work/logs/$t.log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$line")
  otc=$(sed -nE 's/.*oom\/timeout\/crash: ([0-9]+)\/([0-9]+)\/([0-9]+).*/\1 \2 \3/p' <<<"$line")
  read -r ooms hangs crashes <<<"${otc:-0 0 0}"
  found=$(find "$work/artifacts/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
          -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  # A target that never reported (it failed at start) counts as failed.
  if [ -z "$execs" ]; then execs=0; crashes=${crashes:-1}; status=1; fi
  printf '%-14s %14s %8s %6s %5s  %s\n' "$t" "$execs" "$crashes" "$hangs" "$ooms" "$found"
  if [ "$crashes" != 0 ] || [ "$hangs" != 0 ] || [ "$ooms" != 0 ] || [ "$found" != 0 ]; then status=1; fi
done
[ $status -eq 0 ] || echo "Failures: see $work/logs/ and the inputs in $work/artifacts/." >&2
exit $status

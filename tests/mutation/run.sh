#!/usr/bin/env bash
# Mutation score of the test suite.
#
# Plants each mutant of tests/mutation/mutants/ (one small, plausible fault
# in the product code, as a patch) into a scratch checkout of HEAD, rebuilds
# incrementally, runs the whole suite and says whether any test failed:
#
#   caught    the build went through and at least one test failed
#   missed    the build went through and every test passed
#   invalid   the mutant does not compile: the patch needs mending
#   stale     the patch no longer applies to HEAD: it needs refreshing
#
# The score is caught / (caught + missed).  It is a measurement, not a gate:
# the exit status is 0 whatever the score, 1 when the run itself failed (no
# scratch checkout, a red suite before any mutant, a bad option).
#
# Usage: tests/mutation/run.sh [options] [NAME...]
#   NAME             only the mutants whose file name contains NAME
#   -j LANES         mutants run in LANES scratch checkouts side by side
#                    (default: one per 3 processors, at least 1)
#   --overlay PATH   copy PATH (a file or folder of this checkout, relative
#                    to its top) over the scratch checkout, e.g. tests that
#                    are not committed yet; may be given more than once
#   --keep           keep the scratch checkouts and their builds for the
#                    next run (much faster); default: removed at the end
#   --list           list the mutants and stop
#
# Environment: MUT_BASE (default: "mut" beside this checkout) names the
# scratch checkouts MUT_BASE-lane1, MUT_BASE-lane2, ... (git worktrees of
# this repository, each with its build in build/); MUT_TEST_TIMEOUT
# (default 120) is the timeout of one test in seconds.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel) || exit 1
patches="$here/mutants"
base=${MUT_BASE:-$(dirname "$repo")/mut}
timeout=${MUT_TEST_TIMEOUT:-120}
cpus=$(nproc 2>/dev/null || echo 4)
lanes=$(( cpus / 3 )); (( lanes < 1 )) && lanes=1
keep=0
list_only=0
overlays=()
names=()

while (( $# )); do
  case $1 in
    -j) lanes=${2:?-j needs a number}; shift 2 ;;
    -j*) lanes=${1#-j}; shift ;;
    --overlay) overlays+=("${2:?--overlay needs a path}"); shift 2 ;;
    --keep) keep=1; shift ;;
    --list) list_only=1; shift ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 1 ;;
    *) names+=("$1"); shift ;;
  esac
done
[[ $lanes =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: -j wants a positive number" >&2; exit 1; }

# The mutants, in file-name order, narrowed by the names given.
mutants=()
for p in "$patches"/*.patch; do
  [[ -e $p ]] || continue
  b=$(basename "$p" .patch)
  if (( ${#names[@]} )); then
    hit=0
    for n in "${names[@]}"; do [[ $b == *"$n"* ]] && hit=1; done
    (( hit )) || continue
  fi
  mutants+=("$b")
done
(( ${#mutants[@]} )) || { echo "run.sh: no mutants to run" >&2; exit 1; }
if (( list_only )); then
  for b in "${mutants[@]}"; do printf '%-34s %s\n' "$b" "$(sed -n '1s/^Mutant: //p' "$patches/$b.patch")"; done
  exit 0
fi
(( lanes > ${#mutants[@]} )) && lanes=${#mutants[@]}
jobs=$(( cpus / lanes )); (( jobs < 2 )) && jobs=2
head=$(git -C "$repo" rev-parse HEAD) || exit 1

# Variables of the caller that the programs under test read: a run never
# depends on the shell it was started from.
unset RULESMITH_KEYS RULESMITH_SCREEN RULESMITH_SCREENS NO_COLOR LXV51 LXVPVT LXVNET \
      WORDMEND_STORE_BLOCKS

results=$(mktemp -d "${TMPDIR:-/tmp}/mutation.XXXXXX")
lane_pids=()

cleanup() {
  for pid in "${lane_pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if (( !keep )); then
    for (( i = 1; i <= lanes; i++ )); do
      t="$base-lane$i"
      [[ -e $t/.git ]] && git -C "$repo" worktree remove --force "$t" 2>/dev/null
    done
    git -C "$repo" worktree prune 2>/dev/null
  fi
  rm -rf "$results"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------------------
# One scratch checkout: HEAD (plus the overlays), built once.
# ---------------------------------------------------------------------------
prepare_lane() {
  local t=$1 log=$2
  if [[ -e $t/.git ]]; then
    # Kept from an earlier run: back to HEAD, whatever a broken run left.
    git -C "$t" reset -q --hard "$head" && git -C "$t" clean -fdq || return 1
  else
    [[ -e $t ]] && { echo "run.sh: $t exists and is no scratch checkout" >&2; return 1; }
    git -C "$repo" worktree add -q --detach "$t" "$head" || return 1
  fi
  local o
  for o in "${overlays[@]}"; do
    [[ -e $repo/$o ]] || { echo "run.sh: overlay $o is not in $repo" >&2; return 1; }
    mkdir -p "$t/$(dirname "$o")"
    cp -a "$repo/$o" "$t/$(dirname "$o")/" || return 1
  done
  { [[ -f $t/build/build.ninja ]] ||
      cmake -S "$t" -B "$t/build" -G Ninja -DLEX_BENCH=OFF -DLEX_WERROR=OFF; } >"$log" 2>&1 &&
    cmake --build "$t/build" >>"$log" 2>&1
}

# Runs the suite of one checkout; prints the first failing tests ("" when
# none failed).  Status 0 when every test passed.
run_suite() {
  local t=$1 out
  out=$(ctest --test-dir "$t/build" -j "$jobs" --timeout "$timeout" --stop-on-failure 2>&1)
  local rc=$?
  if (( rc != 0 )); then
    # The failures in the order they happened (the first one stopped the run).
    local names
    names=$(printf '%s\n' "$out" | grep -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' | head -3 |
              sed -E 's/^.*Test +#[0-9]+: //; s/ \.+ *\*\*\*.*$//; s/  # GetParam\(\).*$//' | paste -sd, -)
    echo "${names:-ctest status $rc}"
  fi
  return $rc
}

# ---------------------------------------------------------------------------
# One lane: its share of the mutants, one after the other.
# ---------------------------------------------------------------------------
run_lane() {
  local lane=$1; shift
  local t="$base-lane$lane" applied=""
  trap '[[ -n $applied ]] && git -C "$t" apply -R "$applied" 2>/dev/null; exit 130' INT TERM
  local b p status detail
  for b in "$@"; do
    p="$patches/$b.patch"
    detail=""
    if ! git -C "$t" apply --check "$p" 2>/dev/null; then
      status=stale
    else
      git -C "$t" apply "$p" && applied=$p
      if ! cmake --build "$t/build" >"$results/$b.build" 2>&1; then
        status=invalid
        detail=$(grep -m1 -E 'error:|FAILED:' "$results/$b.build" | sed -E 's/^.*(error|FAILED): //')
      elif detail=$(run_suite "$t"); then
        status=missed
      else
        status=caught
      fi
      git -C "$t" apply -R "$p" && applied=""
    fi
    printf '%s\t%s\t%s\n' "$b" "$status" "$detail" >"$results/$b.result"
    printf '%-8s %-34s %s\n' "$status" "$b" "$detail"
  done
  # The checkout is as it was built: rebuilt, it is HEAD again.
  cmake --build "$t/build" >/dev/null 2>&1
}

echo "mutation: ${#mutants[@]} mutants of ${head:0:12} in $lanes lane(s), ctest -j $jobs"
for (( i = 1; i <= lanes; i++ )); do
  prepare_lane "$base-lane$i" "$results/lane$i.build" &
  lane_pids+=($!)
done
ok=1
for (( i = 0; i < lanes; i++ )); do
  wait "${lane_pids[$i]}" || { ok=0; echo "run.sh: lane $((i + 1)) could not be built; see below" >&2
                              tail -20 "$results/lane$((i + 1)).build" >&2; }
done
lane_pids=()
(( ok )) || exit 1

# The suite must be green before any mutant, or every mutant looks caught.
if ! failed=$(run_suite "$base-lane1"); then
  echo "run.sh: the suite fails without any mutant: $failed" >&2
  exit 1
fi

for (( i = 1; i <= lanes; i++ )); do
  share=()
  for (( k = i - 1; k < ${#mutants[@]}; k += lanes )); do share+=("${mutants[$k]}"); done
  run_lane "$i" "${share[@]}" &
  lane_pids+=($!)
done
wait "${lane_pids[@]}"
lane_pids=()

caught=0 missed=0 invalid=0 stale=0 survivors=() broken=()
for b in "${mutants[@]}"; do
  [[ -f $results/$b.result ]] || { broken+=("$b (no result)"); continue; }
  IFS=$'\t' read -r _ status _ <"$results/$b.result"
  case $status in
    caught) (( caught++ )) ;;
    missed) (( missed++ )); survivors+=("$b") ;;
    invalid) (( invalid++ )); broken+=("$b (invalid)") ;;
    stale) (( stale++ )); broken+=("$b (stale)") ;;
  esac
done
scored=$(( caught + missed ))
echo
(( ${#survivors[@]} )) && printf 'missed:  %s\n' "${survivors[@]}"
(( ${#broken[@]} )) && printf 'unscored: %s\n' "${broken[@]}"
if (( scored )); then
  pct=$(awk -v c="$caught" -v s="$scored" 'BEGIN { printf "%.1f", 100 * c / s }')
else
  pct="n/a"
fi
echo "score: $caught of $scored caught ($pct %); $missed missed, $invalid invalid, $stale stale"

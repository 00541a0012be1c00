#!/usr/bin/env bash
# Runs each fuzz program for <seconds> on a corpus kept in
# <build>/corpus/<target>, seeded from fuzz/corpus/<target>. The programs are
# the ones named, or by default one per fuzz/*.cpp; a program that is missing
# counts as a failure, and nothing else in <build>/fuzz is ever run.
# Prints one line per program and exits non-zero when one finds a crash (its
# input is kept in <build>/crashes/) or cannot run.
#
#   scripts/run-fuzzers.sh [build] [seconds] [target...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
status=0
mkdir -p "$build/crashes"
for name in "${targets[@]}"; do
  f="$build/fuzz/$name"
  if [ ! -f "$f" ] || [ ! -x "$f" ]; then
    echo "$name: no such fuzz program in $build/fuzz"
    status=1
    continue
  fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  log="$build/$name.log"
  "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  if [ $rc -eq 0 ]; then
    echo "$name: ${execs:-?} executions in ${seconds}s, no findings"
  else
    kept=$(ls -1 "$build/crashes/$name-"* 2>/dev/null | head -1)
    echo "$name: FINDING (exit $rc), input ${kept:-not saved}, log $log"
    grep -E 'ERROR|SUMMARY' "$log" | head -5
    status=1
  fi
done
exit $status

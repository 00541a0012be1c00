#!/usr/bin/env bash
# Runs every fuzz target in <build>/fuzz for <seconds> each, on a corpus kept in
# <build>/corpus/<target> seeded from fuzz/corpus/<target>. Prints executions
# and exits non-zero when a target finds a crash (its input is left in <build>/crashes/).
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
status=0
mkdir -p "$build/crashes"
for f in "$build"/fuzz/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  log="$build/$name.log"
  "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  if [ $rc -eq 0 ]; then
    echo "$name: ${execs:-?} executions in ${seconds}s, no findings"
  else
    echo "$name: FINDING (exit $rc), see $log and $build/crashes/"
    grep -E 'ERROR|SUMMARY' "$log" | head -5
    status=1
  fi
done
exit $status

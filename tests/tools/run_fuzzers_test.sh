#!/usr/bin/env bash
# The fuzz runner, given a real libFuzzer program that crashes on an input
# starting with "!", one that never crashes, and a build folder holding a
# folder and a stray program that are not fuzz targets.
#
#   run_fuzzers_test.sh <run-fuzzers.sh> <clang++>
set -u
script=$1
clangxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

build=$work/build
mkdir -p "$build/fuzz/CMakeFiles" "$build/corpus/crash_fuzz"
printf '#!/bin/sh\nexit 3\n' >"$build/fuzz/stray"
chmod +x "$build/fuzz/stray"
cat >"$work/crash.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == '!') __builtin_trap();
  return 0;
}
CPP
cat >"$work/calm.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
CPP
"$clangxx" -fsanitize=fuzzer -o "$build/fuzz/crash_fuzz" "$work/crash.cpp" || exit 1
"$clangxx" -fsanitize=fuzzer -o "$build/fuzz/calm_fuzz" "$work/calm.cpp" || exit 1
printf '!boom' >"$build/corpus/crash_fuzz/seed"

# A finding fails the run, says so on its own line and keeps the input.
out=$(bash "$script" "$build" 2 calm_fuzz crash_fuzz)
rc=$?
echo "$out"
check "a finding fails the run" test $rc -ne 0
check "the calm program reports no findings" grep -q '^calm_fuzz: [0-9]* executions in 2s, no findings$' <<<"$out"
check "the crash is reported" grep -q '^crash_fuzz: FINDING' <<<"$out"
kept=$(ls "$build/crashes/"crash_fuzz-* 2>/dev/null | head -1)
check "the crashing input is kept" test -n "$kept"
check "the kept input is the crashing one" grep -q '^!' "${kept:-/dev/null}"

# Without a finding the run passes, one line per program.
out=$(bash "$script" "$build" 1 calm_fuzz)
rc=$?
check "a clean run passes" test $rc -eq 0
check "one line for one program" test "$(wc -l <<<"$out")" -eq 1

# By default the programs are those of fuzz/*.cpp: never the folder or the
# stray program; the missing ones fail the run.
out=$(bash "$script" "$build" 1)
rc=$?
echo "$out"
check "missing programs fail the run" test $rc -ne 0
check "no folder or stray program run" bash -c '! grep -qE "CMakeFiles|stray" <<<"$0"' "$out"
expected=$(ls "$(dirname "$script")/../fuzz/"*.cpp | wc -l)
check "one line per fuzz source" test "$(grep -c ': no such fuzz program' <<<"$out")" -eq "$expected"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))

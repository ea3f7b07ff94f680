#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, ASan+UBSan) in build/fuzz and runs
# them side by side for SECONDS each (default 30). Each starts from its
# committed seeds (fuzz/corpus/NAME) plus what earlier runs found
# (build/fuzz/corpus/NAME). Any finding fails the run; the input that broke
# a property is kept in build/fuzz/findings/.
#
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
seconds=${1:-30}
build=$root/build/fuzz
fuzzers=(lines command_line utf8)

cmake -S . -B "$build" -G Ninja -DORVALEN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DORVALEN_FUZZ=ON -DORVALEN_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

# The line fuzzer writes a file per input: keep it off the disk when we can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

mkdir -p "$build/findings"
declare -A pids
for name in "${fuzzers[@]}"; do
  mkdir -p "$build/corpus/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name-" \
    "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=0
for name in "${fuzzers[@]}"; do
  status=0
  wait "${pids[$name]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.log" | tail -1)
  inputs=$(find "$build/corpus/$name" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} runs in ${seconds} s, corpus $inputs inputs, no finding"
  else
    failed=1
    echo "fuzz_$name: FAILED (exit $status) after ${runs:-?} runs; its log:"
    tail -n 40 "$build/$name.log"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "findings (rerun one with build/fuzz/fuzz/fuzz_NAME FILE):"
  ls -1 "$build/findings"
fi
exit "$failed"

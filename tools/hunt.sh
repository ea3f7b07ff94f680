#!/usr/bin/env bash
# Hunts for tests that fail on their own: runs every gui and e2e test binary
# of a build ROUNDS times, COPIES copies of it side by side in each round (a
# loaded machine is where a test that leans on timing shows it), and reports
# each failed run with its output kept. Builds nothing.
#
#   tools/hunt.sh BUILD_DIR [ROUNDS] [COPIES] [BINARY...]
#
# ROUNDS defaults to 20, COPIES to the number of cores; BINARY names (e.g.
# gui_monitors_test) narrow the hunt. The desktop matrix is left out unless
# named. Failed runs' output goes to BUILD_DIR/hunt/ (or $HUNT_DIR); exits
# non-zero when a run failed.
set -euo pipefail
usage() {
  echo "usage: $0 BUILD_DIR [ROUNDS] [COPIES] [BINARY...]" >&2
  exit 2
}
(($#)) || usage
build=$(cd "$1" && pwd) || usage
rounds=${2:-20}
copies=${3:-$(nproc)}
[[ $rounds =~ ^[1-9][0-9]*$ && $copies =~ ^[1-9][0-9]*$ ]] || usage
shift $(($# < 3 ? $# : 3))
tests=$build/tests

binaries=()
if (($#)); then
  for name; do
    [ -x "$tests/$name" ] || {
      echo "no test binary $tests/$name" >&2
      exit 2
    }
    binaries+=("$name")
  done
else
  for path in "$tests"/gui_*_test "$tests"/e2e_*_test; do
    name=${path##*/}
    [ -x "$path" ] && [ "$name" != e2e_desktops_test ] && binaries+=("$name")
  done
fi
((${#binaries[@]})) || {
  echo "no gui or e2e test binaries in $tests: build first" >&2
  exit 2
}

out=${HUNT_DIR:-$build/hunt}
rm -rf "$out"
mkdir -p "$out"
# A copy stuck for good counts as failed, with what it wrote so far; ctest
# gives a test 240 s alone, a loaded machine gets twice that.
limit=${HUNT_TIMEOUT:-480}

# One run: output kept only when it failed. As ctest does, from the tests'
# build folder.
run() {
  local name=$1 round=$2 copy=$3 log status=0
  log=$out/$name.$round.$copy.log
  (cd "$tests" && timeout -k 10 "$limit" "./$name") >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    rm -f "$log"
  else
    echo "exit status $status" >>"$log"
  fi
}

failed_runs=0
started=$SECONDS
echo "hunt: ${#binaries[@]} binaries, $rounds rounds of $copies copies side by side, in $build"
for name in "${binaries[@]}"; do
  began=$SECONDS
  for ((round = 1; round <= rounds; round++)); do
    for ((copy = 1; copy <= copies; copy++)); do
      run "$name" "$round" "$copy" &
    done
    wait
  done
  mapfile -t logs < <(find "$out" -name "$name.*.log" | sort -V)
  printf '%-28s %4d runs, %3d failed (%ds)\n' "$name" $((rounds * copies)) ${#logs[@]} \
    $((SECONDS - began))
  ((failed_runs += ${#logs[@]})) || true
  # Which tests failed, and how often.
  if ((${#logs[@]})); then
    cat "${logs[@]}" | sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' | sort | uniq -c |
      sed 's/^/    /'
    grep -L '^\[  FAILED  \]' "${logs[@]}" | sed 's/^/    failed outside a test: /'
  fi
done
echo "hunt: $failed_runs failed runs in $((SECONDS - started)) s; output of each in $out"
((failed_runs == 0))

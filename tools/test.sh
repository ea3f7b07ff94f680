#!/usr/bin/env bash
# Checks everything on a Debian 12, 13 or testing machine, in named stages:
# installs what is missing, then runs each stage, timed, and ends with a
# summary of what ran and how long each took. Exits non-zero on the first
# failure.
#
#   tools/test.sh [STAGE...] [--package] [--desktops] [--long] [--hunt]
#                 [--release=R]... [--gtk3-program=PROGRAM]
#
# Without a stage named it runs the default ones (format gcc bench gtk3 fuzz
# asan); with CI set, those and package, desktops and release. Named stages
# run alone; a flag adds its stage to the set. Stages run in this order:
#
#   format    clang-format over every C++ source
#   gcc       g++ build on GTK 2 (build/gcc, benchmarks included), its data
#             files and its tests, all but the desktop matrix
#   package   the package test, tools/package-test.sh (installs and purges
#             the package)
#   gtk3      clang++ build on GTK 3 (build/clang, benchmarks included) and
#             its tests; the g++ build of the program on GTK 3 (build/gcc-gtk3)
#   bench     the bench command's smoke run on X11 with build/gcc, and on a
#             headless sway with build/clang's native Wayland window
#   desktops  the desktop matrix: the window managers and compositors of
#             the harness's table (installed if missing, as its test binary
#             names them), GTK 2 rows on build/gcc, GTK 3 rows on
#             build/clang, or build/gcc's test binary driving the GTK 3
#             program that --gtk3-program names
#   fuzz      the fuzzers, 30 s each, side by side (tools/fuzz.sh)
#   asan      ASan+UBSan build (build/asan) and its tests
#   long      the fuzzers for 600 s each and a 600 s soak
#   hunt      the flake hunt, tools/hunt.sh, on build/gcc and build/clang
#   release   the release check, tools/release-check.sh, of each --release=R
#             (12, 13 or testing; 13 when none is given, and always with CI)
#
# bench, package, desktops, long and hunt need builds of other stages: when
# such a stage is not in the run, its build is made (or brought up to date)
# first and the log says so; its tests are not run then.
set -euo pipefail
order=(format gcc package gtk3 bench desktops fuzz asan long hunt release)
default=(format gcc bench gtk3 fuzz asan)
in_ci=("${default[@]}" package desktops release)

usage() {
  echo "usage: $0 [STAGE...] [--package] [--desktops] [--long] [--hunt]" \
    "[--release=12|13|testing]... [--gtk3-program=PROGRAM]" >&2
  echo "stages: ${order[*]}" >&2
  exit 2
}
named=()
added=()
releases=()
gtk3_program=
for arg; do
  case $arg in
  --package | --desktops | --long | --hunt) added+=("${arg#--}") ;;
  --release=?*)
    releases+=("${arg#--release=}")
    added+=(release)
    ;;
  --gtk3-program=?*) gtk3_program=$(realpath "${arg#--gtk3-program=}") ;;
  -*) usage ;;
  *)
    [[ " ${order[*]} " == *" $arg "* ]] || usage
    named+=("$arg")
    ;;
  esac
done
if ((${#named[@]})); then
  wanted=("${named[@]}")
elif [ -n "${CI:-}" ]; then
  wanted=("${in_ci[@]}")
else
  wanted=("${default[@]}")
fi
wanted+=("${added[@]}")
stages=()
for s in "${order[@]}"; do
  [[ " ${wanted[*]} " != *" $s "* ]] || stages+=("$s")
done
if [[ " ${stages[*]} " == *" release "* ]]; then
  if [ -n "${CI:-}" ] || ((${#releases[@]} == 0)); then
    [[ " ${releases[*]} " == *" 13 "* ]] || releases+=(13)
  fi
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=$(nproc)
source tools/packages.sh

# The summary, also after a failure: each stage run, its time, and where it
# stopped.
started=$SECONDS
declare -A took
current=
current_start=0
summary() {
  local status=$? s
  # A stage still running did not pass, whatever ended it (a signal too).
  [ -z "$current" ] || ((status)) || status=1
  printf '\n==== summary (%d cores)\n' "$jobs"
  for s in packages "${stages[@]}"; do
    if [ -n "${took[$s]:-}" ]; then
      printf '  %-9s %5d s  passed\n' "$s" "${took[$s]}"
    elif [ "$s" = "$current" ]; then
      printf '  %-9s %5d s  FAILED\n' "$s" $((SECONDS - current_start))
    else
      printf '  %-9s     -    not run\n' "$s"
    fi
  done
  printf '  %-9s %5d s  %s\n' total $((SECONDS - started)) \
    "$( ((status == 0)) && echo 'all passed' || echo FAILED)"
  exit "$status"
}
trap summary EXIT
stage() {
  current=$1
  current_start=$SECONDS
  printf '\n==== %s (at %ds)\n' "$1" $((SECONDS - started))
  "stage_${1//-/_}"
  took[$1]=$((SECONDS - current_start))
  current=
}

# The packages each stage's builds and tests need, installed in one go.
base_packages=(build-essential g++ cmake ninja-build pkgconf libgtk2.0-dev googletest libgtest-dev
  libbenchmark-dev xvfb openbox xdotool x11-utils x11-xserver-utils fonts-dejavu-core
  desktop-file-utils appstream man-db groff-base libxdamage-dev libxtst-dev valgrind libwayland-dev
  libxkbcommon-dev)
packages_of() {
  case $1 in
  format) echo clang-format ;;
  gcc | package | long | asan) echo "${base_packages[@]}" ;;
  gtk3 | hunt) echo "${base_packages[@]}" clang "${gtk3_build_packages[@]}" ;;
  bench) echo "${base_packages[@]}" clang "${gtk3_build_packages[@]}" sway ;;
  # A GTK 3 program given from outside is not built here.
  desktops)
    echo "${base_packages[@]}" "$([ -n "$gtk3_program" ] || echo clang "${gtk3_build_packages[@]}")"
    ;;
  fuzz) echo cmake ninja-build clang libclang-rt-dev ;;
  esac
}

configure() {
  local dir=$1
  shift
  cmake -S . -B "build/$dir" -G Ninja -DORVALEN_WERROR=ON "$@" >/dev/null
}

# The builds that stages share; each is made once a run.
declare -A built
build() {
  [ -z "${built[$1]:-}" ] || return 0
  case $1 in
  gcc) configure gcc -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_BENCH=ON ;;
  # DWARF 4: this valgrind cannot read clang's default DWARF 5, and the
  # memcheck test runs the program under it.
  clang)
    configure clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DORVALEN_TOOLKIT=gtk3 -DCMAKE_CXX_FLAGS=-gdwarf-4 -DORVALEN_BENCH=ON
    ;;
  esac
  cmake --build "build/$1" -j"$jobs"
  built[$1]=1
}
# What a stage needs from a build another stage makes.
needs() {
  [ -z "${built[$1]:-}" ] || return 0
  echo "-- $current needs build/$1, which no stage of this run has made: building it (without its tests)"
  build "$1"
}

# The display tests each run their own X server and window manager; one
# working binary per core keeps their timing honest on a small machine, and
# those that mostly wait take half a core (tests/CMakeLists.txt). The
# desktop matrix is a stage of its own.
run_tests() {
  ctest --test-dir "build/$1" --output-on-failure --no-tests=error -j"$((2 * jobs))" \
    -LE desktops "${@:2}"
}

stage_format() {
  local sources
  mapfile -t sources < <(find . -path ./build -prune -o -path ./.git -prune -o -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print | sort)
  clang-format --dry-run --Werror "${sources[@]}"
  echo "${#sources[@]} files formatted ($(clang-format --version))"
}

stage_gcc() {
  build gcc
  echo "-- desktop entry, AppStream file, man page"
  bash tools/check-data.sh build/gcc/data/orvalen.desktop \
    data/org.orvalen.orvalen.metainfo.xml build/gcc/data/orvalen.1
  echo "-- tests"
  run_tests gcc
}

# Every kind of measurement once, small: the bench command keeps working, on
# X11 and on Wayland (there skipped, with the reason, where the build or the
# compositor is missing).
stage_bench() {
  needs gcc
  BENCH_BUILD=build/gcc tools/bench.sh --smoke >/dev/null
  echo "bench smoke run on X11 passed"
  needs clang
  local table
  table=$(BENCH_BUILD=build/clang tools/bench.sh --wayland --smoke)
  if grep -q '^Wayland rows .* skipped' <<<"$table"; then
    echo "bench smoke run on Wayland skipped"
  else
    echo "bench smoke run on Wayland passed"
  fi
}

# It starts the installed program with build/gcc's install test binary.
stage_package() {
  needs gcc
  bash tools/package-test.sh
}

# Both compilers see both toolkits' code warning-free: clang++ builds GTK 3
# with every test, g++ the program (all its toolkit code is in the layer, and
# the tests' own GTK 3 code is clang++'s). The sanitizer build stays on GTK 2:
# a third full run would not fit a 2-core machine.
stage_gtk3() {
  build clang
  echo "-- tests"
  run_tests clang
  echo "-- g++ build of the program"
  configure gcc-gtk3 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_TOOLKIT=gtk3 \
    -DORVALEN_TESTS=OFF
  cmake --build build/gcc-gtk3 -j"$jobs" --target orvalen
}

# Each manager on a display of its own, all of a toolkit side by side: they
# mostly wait for one another's answers. The matrix's oracle reads the X
# server only, so a test binary of either toolkit judges a program of either.
#
# The rows and their packages are the harness's table of desktops: the
# matrix's test binary is built first, on the base packages alone, then
# names what its rows need, which is installed before they run.
stage_desktops() {
  needs gcc
  local desktops
  desktops=$(build/gcc/tests/e2e_desktops_test --packages)
  # shellcheck disable=SC2086 # one package a word
  install_missing $desktops
  # All rows of a toolkit at once.
  local rows
  rows=$(build/gcc/tests/e2e_desktops_test --list | wc -l)
  desktop_rows() {
    local status=0
    ctest --test-dir "build/$1" --output-on-failure --no-tests=error -L desktops -j"$rows" ||
      status=$?
    # ctest names a skipped row; each skipped test says why in its output.
    awk '/: Skipped$/ { next_is_why = 1; next }
         next_is_why { next_is_why = 0; why = $0; if (why !~ /^\[  SKIPPED \]/) next; why = "" }
         /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { print "skipped " $4 (why == "" ? "" : ": " why); why = "" }' \
      "build/$1/Testing/Temporary/LastTest.log"
    return "$status"
  }
  echo "-- GTK 2 (build/gcc)"
  desktop_rows gcc
  if [ -n "$gtk3_program" ]; then
    local needed
    needed=$(objdump -p "$gtk3_program")
    grep -q 'NEEDED *libgtk-3\.' <<<"$needed" || {
      echo "$gtk3_program is not a GTK 3 program" >&2
      return 1
    }
    echo "-- GTK 3 ($gtk3_program, by build/gcc's test binary)"
    ORVALEN_PROGRAM=$gtk3_program desktop_rows gcc
  else
    needs clang
    echo "-- GTK 3 (build/clang)"
    desktop_rows clang
  fi
}

stage_fuzz() { tools/fuzz.sh 30; }

# Every report is fatal, in the test binaries and in the program they start
# (it inherits the environment). Leaks inside system libraries only are
# suppressed (tests/lsan.supp).
stage_asan() {
  configure asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_SANITIZE=ON
  cmake --build build/asan -j"$jobs"
  echo "-- tests"
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
    run_tests asan
}

stage_long() {
  needs gcc
  echo "-- fuzzers, 600 s each, side by side"
  tools/fuzz.sh 600
  echo "-- soak, 600 s"
  ORVALEN_SOAK_SECONDS=600 build/gcc/tests/e2e_soak_test
}

stage_hunt() {
  needs gcc
  needs clang
  tools/hunt.sh build/gcc
  tools/hunt.sh build/clang
}

# Each builds a fresh system and runs the release's part of the checks in it.
stage_release() {
  local release
  for release in "${releases[@]}"; do
    echo "-- Debian $release"
    if [ "$(id -u)" -eq 0 ]; then
      tools/release-check.sh "$release"
    else
      sudo tools/release-check.sh "$release"
    fi
  done
}

echo "stages: ${stages[*]}${releases[*]:+ (release check of ${releases[*]})}"
current=packages
current_start=$SECONDS
printf '\n==== packages\n'
mapfile -t needed < <(for s in "${stages[@]}"; do packages_of "$s"; done | tr ' ' '\n' | sed '/^$/d' | sort -u)
((${#needed[@]} == 0)) || install_missing "${needed[@]}"
took[packages]=$((SECONDS - current_start))
current=

for s in "${stages[@]}"; do stage "$s"; done

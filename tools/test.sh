#!/usr/bin/env bash
# Checks everything on a Debian 12, 13 or testing machine: installs what is
# missing, checks the formatting, builds with g++, clang++ and the sanitizers, and runs
# every test, on GTK 2 and on GTK 3. Exits non-zero on the first failure.
#
# Builds go to build/gcc, build/clang (GTK 3), build/gcc-gtk3, build/asan and
# build/fuzz; a second run only rebuilds what changed.
#
# --package also runs the package test (tools/package-test.sh), which
# installs and purges the Debian package; it runs anyway when CI is set.
# --desktops also runs the desktop tests: the program under nine window
# managers and compositors, on both toolkits (installing the managers'
# packages); they run anyway when CI is set.
# --long also runs the fuzzers for 10 minutes each and a 10-minute soak
# (by default: 30 s each, and a 60 s soak among the g++ tests).
# --hunt also runs every gui and e2e test binary of the g++ and the clang++
# builds 20 times, as many copies side by side as there are cores
# (tools/hunt.sh), for tests that fail on their own; never with CI alone.
# --release=R runs the release check (tools/release-check.sh) for Debian
# release R (12, 13 or testing; repeatable) at the end; CI set adds 13.
set -euo pipefail
package=
desktops=
hunt=
long=0
releases=()
for arg; do
  case $arg in
  --package) package=1 ;;
  --desktops) desktops=1 ;;
  --hunt) hunt=1 ;;
  --long) long=1 ;;
  --release=?*) releases+=("${arg#--release=}") ;;
  *)
    echo "usage: $0 [--package] [--desktops] [--hunt] [--long] [--release=12|13|testing]..." >&2
    exit 2
    ;;
  esac
done
if [ -n "${CI:-}" ]; then
  package=1
  desktops=1
  [[ " ${releases[*]} " == *" 13 "* ]] || releases+=(13)
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=$(nproc)

started=$SECONDS
step() { printf '\n==== %s (%ds)\n' "$*" $((SECONDS - started)); }

source tools/packages.sh

step "packages"
install_missing build-essential g++ cmake ninja-build pkgconf libgtk2.0-dev libgtk-3-dev \
  googletest libgtest-dev libbenchmark-dev xvfb openbox xdotool x11-utils \
  x11-xserver-utils fonts-dejavu-core clang clang-format libclang-rt-dev \
  desktop-file-utils appstream man-db groff-base libxdamage-dev libxtst-dev valgrind

step "format"
mapfile -t sources < <(find . -path ./build -prune -o -path ./.git -prune -o -type f \
  \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print | sort)
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

configure() {
  local dir=$1
  shift
  cmake -S . -B "build/$dir" -G Ninja -DORVALEN_WERROR=ON "$@" >/dev/null
}

# The display tests each run their own X server and window manager; one
# working binary per core keeps their timing honest on a small machine, and
# those that mostly wait take half a core (tests/CMakeLists.txt).
# The desktop tests have a step of their own.
run_tests() {
  ctest --test-dir "build/$1" --output-on-failure --no-tests=error -j"$((2 * jobs))" \
    -LE desktops "${@:2}"
}

step "g++ build (with benchmarks)"
configure gcc -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_BENCH=ON
cmake --build build/gcc -j"$jobs"

step "desktop entry, AppStream file, man page"
bash tools/check-data.sh build/gcc/data/orvalen.desktop data/org.orvalen.orvalen.metainfo.xml \
  build/gcc/data/orvalen.1

step "g++ tests"
run_tests gcc

step "bench smoke run"
# Every kind of measurement once, small, on the build above: the bench
# command keeps working.
BENCH_BUILD=build/gcc tools/bench.sh --smoke >/dev/null

if [ -n "$package" ]; then
  step "package test"
  bash tools/package-test.sh
else
  step "package test skipped: it installs a package; run with --package (or CI set)"
fi

# GTK 3: the clang++ build runs every test on it, and g++ builds it too, so
# that both compilers see both toolkits' code warning-free. The sanitizer
# build stays on GTK 2: a third full run would not fit a 2-core machine.
# DWARF 4: this valgrind cannot read clang's default DWARF 5, and the memcheck
# test runs the program under it.
step "clang++ build (GTK 3)"
configure clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DORVALEN_TOOLKIT=gtk3 \
  -DCMAKE_CXX_FLAGS=-gdwarf-4
cmake --build build/clang -j"$jobs"
step "clang++ tests (GTK 3)"
run_tests clang

if [ -n "$hunt" ]; then
  for build in gcc clang; do
    step "hunt for tests that fail on their own ($build)"
    tools/hunt.sh "build/$build"
  done
fi

# Each manager on a display of its own, all of a build side by side: they
# mostly wait for one another's answers.
if [ -n "$desktops" ]; then
  step "desktop tests (GTK 2 and GTK 3, nine window managers each)"
  install_missing metacity mutter kwin-x11 i3-wm xfwm4 icewm fluxbox xterm xwayland dbus-daemon
  for build in gcc clang; do
    ctest --test-dir "build/$build" --output-on-failure --no-tests=error -L desktops -j9
  done
else
  step "desktop tests skipped: they install window managers; run with --desktops (or CI set)"
fi

# The program is enough here: its toolkit code is all in the layer, and the
# tests' own GTK 3 code is built by clang++ above.
step "g++ build of the program (GTK 3)"
configure gcc-gtk3 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_TOOLKIT=gtk3 \
  -DORVALEN_TESTS=OFF
cmake --build build/gcc-gtk3 -j"$jobs" --target orvalen

step "fuzzers (30 s each, side by side)"
tools/fuzz.sh 30

step "ASan+UBSan build"
configure asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DORVALEN_SANITIZE=ON
cmake --build build/asan -j"$jobs"

step "ASan+UBSan tests"
# Every report is fatal, in the test binaries and in the program they start
# (it inherits the environment). Leaks inside system libraries only are
# suppressed (tests/lsan.supp).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
run_tests asan

if ((long)); then
  step "fuzzers, long run (600 s each, side by side)"
  tools/fuzz.sh 600
  step "soak, long run (600 s)"
  ORVALEN_SOAK_SECONDS=600 build/gcc/tests/e2e_soak_test
fi

# Last: each builds a fresh system and runs this command in it, from scratch.
((${#releases[@]})) ||
  step "release check skipped: it builds a fresh Debian system; run with --release=13 (or 12, testing)"
for release in "${releases[@]}"; do
  step "release check: Debian $release"
  if [ "$(id -u)" -eq 0 ]; then tools/release-check.sh "$release"; else sudo tools/release-check.sh "$release"; fi
done

step "all passed"

#!/usr/bin/env bash
# The release check's part inside the fresh system (tools/release-check.sh
# runs it there as root, from the clone): what depends on the release and
# what the README promises a newcomer on it, each once. What tests the code
# whatever the release (clang++, the sanitizers, the fuzzers, the bench run)
# runs on the host only.
#
#   1. tools/run.sh without a display: it installs and builds, then the
#      program cannot open one and ends, so no player ever starts;
#   2. tools/test.sh format gcc package: this release's clang-format, the g++
#      build on GTK 2 with its tests, and the package test on GTK 2;
#   3. the package on GTK 3, with its Wayland window (this release's
#      gtk-layer-shell), through the package test with the README's own
#      install and removal lines (tools/package-test.sh --readme), mpg123
#      purged first so that the install pulls it in and the removal must take
#      it away again;
#   4. tools/test.sh desktops: the desktop matrix under this release's window
#      managers and compositors, GTK 2 rows on build/gcc, GTK 3 rows (the
#      native Wayland ones too) on the program of the GTK 3 package from 3,
#      driven by build/gcc's test binary. That package is this system's one
#      g++ build of the GTK 3 program, and it is what a user of the release
#      runs. Its libraries stay installed with the build dependencies that 3
#      installed for it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
started=$SECONDS
took=()
phase() {
  ((${#took[@]} == 0)) || took[-1]+=" $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
  [ -z "$1" ] || {
    took+=("$1:")
    printf '\n######## %s (at %ds)\n' "$1" $((SECONDS - started))
  }
}
phase_start=$SECONDS

phase "tools/run.sh, no display"
status=0
DISPLAY=:no-such-display tools/run.sh >run.log 2>&1 || status=$?
tail -n 5 run.log
# It gets as far as starting the program, which must then say why it ends.
if ((status == 0)) || [ ! -x build/release/bin/orvalen ] || ! grep -qi display run.log; then
  echo "tools/run.sh did not build and start the program (exit $status)" >&2
  exit 1
fi
rm -f run.log

phase "tools/test.sh format gcc package"
tools/test.sh format gcc package

phase "the package on GTK 3, installed and removed by the README's lines"
apt-get purge -y mpg123 >/dev/null
apt-get autoremove -y >/dev/null
DEB_BUILD_PROFILES=pkg.orvalen.gtk3 tools/package-test.sh --readme
gtk3=build/package-gtk3
rm -rf "$gtk3"
dpkg-deb -x build/package/orvalen_*.deb "$gtk3"

phase "tools/test.sh desktops, GTK 3 rows on that package's program"
tools/test.sh desktops --gtk3-program="$gtk3/usr/lib/orvalen/orvalen"

phase ""
printf '\n######## all passed in %ds:\n' $((SECONDS - started))
printf '  %s\n' "${took[@]}"

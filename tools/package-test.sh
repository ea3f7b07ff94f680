#!/usr/bin/env bash
# The package test: builds the Debian package once, checks what it ships
# (lintian, desktop-file-validate, appstreamcli, the man page), installs it as
# a user would, starts the program as its desktop entry says with an edited
# phrase file and the stand-in player first on PATH, and purges the package
# and whatever its installation pulled in, also when a check fails.
#
# It changes the machine: tools/test.sh runs it only when CI is set or when
# given --package. Needs the g++ build of tools/test.sh (build/gcc), whose
# install test binary drives the program under its own X server.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
tester=$root/build/gcc/tests/e2e_install_test

source tools/packages.sh

[ -x "$tester" ] || {
  echo "no $tester: build build/gcc first (tools/test.sh does)" >&2
  exit 1
}
install_missing lintian desktop-file-utils appstream man-db groff-base

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

bash tools/package.sh
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=$root/build/package/orvalen_${version}_${arch}.deb
[ -f "$deb" ] || {
  echo "no $deb" >&2
  exit 1
}

echo "-- lintian"
lintian --fail-on error,warning --display-level '>=warning' --info \
  "$root/build/package/orvalen_${version}_${arch}.changes"

installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ {print $2}' | sort; }
shipped=$(mktemp -d)
state=$(mktemp -d)
cleanup() {
  rm -rf "$shipped"
  # Exactly what this test added to the machine: the package and what apt
  # pulled in for it (mpg123 and its libraries), nothing that was there
  # before, nor what someone else installs meanwhile.
  if [ -f "$state/before" ]; then
    [ -f "$state/after" ] || installed >"$state/after"
    local added
    added=$(comm -13 "$state/before" "$state/after" | tr '\n' ' ')
    if [ -n "$added" ]; then
      echo "-- purging $added"
      # shellcheck disable=SC2086
      apt_get purge -y $added >/dev/null
    fi
  fi
  rm -rf "$state"
}
trap cleanup EXIT

dpkg-deb -x "$deb" "$shipped"
echo "-- desktop entry, AppStream file, man page"
bash tools/check-data.sh "$shipped/usr/share/applications/orvalen.desktop" \
  "$shipped"/usr/share/metainfo/*.metainfo.xml "$shipped/usr/share/man/man1/orvalen.1.gz"

echo "-- installing $deb"
installed >"$state/before"
apt_install=(install -y --no-install-recommends "$deb")
apt_get "${apt_install[@]}" || { apt_get update && apt_get "${apt_install[@]}"; }
installed >"$state/after"

dpkg-query -W -f='${Conffiles}\n' orvalen | grep -q '^ /etc/orvalen/ToRead.txt ' || {
  echo "/etc/orvalen/ToRead.txt is not a conffile" >&2
  exit 1
}
[ "$(readlink -f /usr/lib/orvalen/ToRead.txt)" = /etc/orvalen/ToRead.txt ] || {
  echo "/usr/lib/orvalen/ToRead.txt does not lead to /etc/orvalen/ToRead.txt" >&2
  exit 1
}

echo "-- starting it as its desktop entry says"
log=$(mktemp)
status=0
"${sudo[@]}" env ORVALEN_PACKAGE_PHRASES=/etc/orvalen/ToRead.txt \
  "$tester" --gtest_filter='Package.*' >"$log" 2>&1 || status=$?
cat "$log"
if grep -q '\[  SKIPPED \]' "$log" || ! grep -q '\[  PASSED  \] 1 test' "$log"; then
  status=1
fi
rm -f "$log"
((status == 0)) || exit "$status"
echo "package test passed"

#!/usr/bin/env bash
# The package test: builds the Debian package once (on GTK 3 with
# DEB_BUILD_PROFILES=pkg.orvalen.gtk3, as tools/package.sh), checks what it
# ships (lintian, desktop-file-validate, appstreamcli, the man page, the
# toolkit it links and depends on, gtk-layer-shell too on GTK 3), installs
# it as a user would, starts the program as its desktop entry says with an
# edited phrase file and the stand-in player first on PATH, and purges the
# package and whatever its installation pulled in, also when a check fails.
#
#   tools/package-test.sh [--readme]
#
# --readme installs and removes it with the README's own lines (apt install
# ./DEB; apt purge orvalen && apt autoremove) and checks that the removal
# leaves the package set as it was and nothing of the package behind. The
# autoremove takes whatever else is marked as automatically installed too:
# for a fresh system only (the release check).
#
# It changes the machine: tools/test.sh runs it as its package stage. Needs
# the g++ build of tools/test.sh (build/gcc), whose install test binary
# drives the program under its own X server.
set -euo pipefail
readme=0
case ${1:-} in
"") ;;
--readme) readme=1 ;;
*)
  echo "usage: $0 [--readme]" >&2
  exit 2
  ;;
esac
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
# The libraries of the build the profile asks for, each linked by the
# program and each one's package in the package's Depends: a library linked
# but not depended on would keep the program from starting where nothing
# else installed it. On GTK 3 that is gtk-layer-shell too, for the Wayland
# window.
case " ${DEB_BUILD_PROFILES:-} " in
*" pkg.orvalen.gtk3 "*) libraries=(libgtk-3 libgtk-layer-shell) ;;
*) libraries=(libgtk-x11-2.0) ;;
esac
# All of each command's output read first: grep -q ending a pipe early
# would fail it under pipefail.
needed=$(objdump -p "$shipped/usr/lib/orvalen/orvalen")
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(awk -v RS='[,|]' '{print $1}' <<<"$depends")
for library in "${libraries[@]}"; do
  soname=$(awk -v l="$library.so." '$1 == "NEEDED" && index($2, l) == 1 {print $2}' <<<"$needed")
  [ -n "$soname" ] || {
    echo "the packaged program does not link $library" >&2
    exit 1
  }
  owners=$(dpkg -S "$soname" 2>/dev/null) || owners=
  owner=$(awk -v f="/$soname" 'substr($2, length($2) - length(f) + 1) == f {
    sub(/:.*/, "", $1); print $1; exit }' <<<"$owners")
  if [ -z "$owner" ] || ! grep -qxF "$owner" <<<"$depended"; then
    echo "the package links $soname but does not depend on ${owner:-its package}: $depends" >&2
    exit 1
  fi
  echo "the program links $soname, and the package depends on $owner"
done

echo "-- installing $deb"
installed >"$state/before"
if ((readme)); then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt install -y "$deb"
else
  apt_install=(install -y --no-install-recommends "$deb")
  apt_get "${apt_install[@]}" || { apt_get update && apt_get "${apt_install[@]}"; }
fi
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

if ((readme)); then
  echo "-- removing it as the README says"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt purge -y orvalen &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt autoremove -y
  # What is still added, cleanup purges; the test has failed by then.
  installed >"$state/after"
  diff -u "$state/before" "$state/after" || {
    echo "the removal line left the package set changed" >&2
    exit 1
  }
  for left in /etc/orvalen /usr/lib/orvalen /usr/share/orvalen \
    /usr/share/applications/orvalen.desktop; do
    [ ! -e "$left" ] || {
      echo "the removal left $left" >&2
      exit 1
    }
  done
fi
echo "package test passed"

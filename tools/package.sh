#!/usr/bin/env bash
# Builds the Debian package on a Debian 12 machine: installs the build
# dependencies that are missing, builds from a clean copy of the tree (the
# files git knows of, no build output), and leaves the .deb, the source
# package and the .changes in build/package/.
#
# DEB_BUILD_PROFILES=pkg.orvalen.gtk3 builds against GTK 3 instead of GTK 2.
# DEB_BUILD_OPTIONS is passed on (e.g. nocheck, parallel=N).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
out=$root/build/package

source tools/packages.sh

install_missing dpkg-dev debhelper
if ! dpkg-checkbuilddeps 2>/dev/null; then
  profiles=${DEB_BUILD_PROFILES:-}
  apt_get update
  apt_get build-dep -y --no-install-recommends \
    ${profiles:+-P "${profiles// /,}"} ./
fi

case " ${DEB_BUILD_OPTIONS:-} " in
*" parallel="*) ;;
*) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac

version=$(dpkg-parsechangelog -S Version)
# Inside build/, not the system's temporary folder: nothing else there
# tidies it away while the package builds.
work=$root/build/package-work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
src=$work/orvalen-$version
mkdir "$src"
if [ -e .git ]; then
  # Tracked and new files as they are now, without what .gitignore leaves out.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp --parents -P -t "$src"
else
  tar -C . --exclude=./build -cf - . | tar -C "$src" -xf -
fi

(cd "$src" && dpkg-buildpackage -us -uc)

rm -rf "$out"
mkdir -p "$out"
find "$work" -maxdepth 1 -type f -name "orvalen*_${version}*" -exec mv -t "$out" {} +
ls -1 "$out"

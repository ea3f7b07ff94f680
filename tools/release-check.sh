#!/usr/bin/env bash
# The release check: builds a fresh minimal Debian system of the named release
# (mmdebstrap, minbase and git, from the Debian mirror this machine's apt
# uses), clones this repository's HEAD into it, and runs the README's
# commands there as root, as a newcomer would on that release:
#
#   tools/run.sh without a display (it installs and builds, then the program
#     cannot open one and ends, so no player ever starts);
#   tools/test.sh --package (CI unset inside, so that it does not recurse
#     into this check): every test, and the package test (package build,
#     lintian, install, start from the desktop entry with the stand-in
#     player, purge);
#   the package by hand on the other toolkit: tools/package.sh,
#     apt install ./build/package/..., a start from its desktop entry with
#     the stand-in player, and the README's removal line, which must leave
#     the system's package set as it was before the install.
#
#   tools/release-check.sh [--keep] RELEASE     (12, 13, testing, or a suite)
#
# Needs root (mmdebstrap, mount, chroot). The system is built in
# build/release-check/RELEASE and removed afterwards unless --keep is given;
# its mounts are undone on every way out. The testing suite's Release file on
# a mirror may carry a Valid-Until that has passed (a snapshot mirror keeps it
# as it was); for testing only, the check accepts that.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # In the fresh system, from the clone.
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  started=$SECONDS
  phase() { printf '\n######## %s (%ds)\n' "$*" $((SECONDS - started)); }
  installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ {print $2}' | sort; }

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

  phase "tools/test.sh --package"
  tools/test.sh --package

  phase "the package on GTK 3 by hand: build, install, start, remove"
  # As the README says, one command after another; mpg123 is gone first, so
  # that the install pulls it in and the removal line must take it away.
  apt-get purge -y mpg123 >/dev/null
  apt-get autoremove -y >/dev/null
  DEB_BUILD_PROFILES=pkg.orvalen.gtk3 tools/package.sh
  deb=$(ls build/package/orvalen_*.deb)
  installed >/root/before
  apt install -y "./$deb"
  objdump -p /usr/lib/orvalen/orvalen | grep -q 'NEEDED.*libgtk-3' || {
    echo "the installed package is not the GTK 3 one" >&2
    exit 1
  }
  ORVALEN_PACKAGE_PHRASES=/etc/orvalen/ToRead.txt build/gcc/tests/e2e_install_test \
    --gtest_filter='Package.*' | tee /root/start.log
  grep -q '\[  PASSED  \] 1 test' /root/start.log
  apt purge -y orvalen && apt autoremove -y
  installed >/root/after
  diff -u /root/before /root/after || {
    echo "the removal line left the package set changed" >&2
    exit 1
  }
  for left in /etc/orvalen /usr/lib/orvalen /usr/share/orvalen /usr/share/applications/orvalen.desktop; do
    [ ! -e "$left" ] || {
      echo "the removal left $left" >&2
      exit 1
    }
  done
  phase "all README commands passed"
  exit 0
fi

keep=0
[ "${1:-}" != --keep ] || {
  keep=1
  shift
}
(($# == 1)) || {
  echo "usage: $0 [--keep] RELEASE   (12, 13, testing, or a suite name)" >&2
  exit 2
}
case $1 in
12) suite=bookworm ;;
13) suite=trixie ;;
*) suite=$1 ;;
esac
[ "$(id -u)" -eq 0 ] || {
  echo "the release check needs root (mmdebstrap, mount, chroot)" >&2
  exit 1
}
command -v mmdebstrap >/dev/null || {
  echo "installing mmdebstrap"
  apt-get install -y --no-install-recommends mmdebstrap >/dev/null
}

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
started=$SECONDS

# The mirrors this machine's apt reads Debian and its security archive from.
archive() {
  apt-get indextargets --format '$(LABEL) $(REPO_URI)' 'Created-By: Packages' |
    awk -v label="$1" '$1 == label {print $2; exit}'
}
mirror=$(archive Debian)
security=$(archive Debian-Security)
[ -n "$mirror" ] || {
  echo "no Debian archive among this machine's apt sources" >&2
  exit 1
}
sources=("deb $mirror $suite main")
aptopts=()
if [ "$suite" = testing ] || [ "$suite" = unstable ] || [ "$suite" = sid ]; then
  # Its Release file on a snapshot mirror may be past its Valid-Until.
  aptopts+=(--aptopt='Acquire::Check-Valid-Until "false"')
else
  sources+=("deb $mirror $suite-updates main")
  [ -z "$security" ] || sources+=("deb $security $suite-security main")
fi

dir=$root/build/release-check/$suite
mkdir -p "$(dirname "$dir")"
# One check per release at a time: a second one would remove the tree the
# first one runs in.
exec 9>"$dir.lock"
flock -n 9 || {
  echo "a release check of $suite is already running" >&2
  exit 1
}
# All of findmnt's output is read (no grep -q): under pipefail, findmnt
# killed by SIGPIPE would make the pipeline fail and the test say "none".
mounts_below() { findmnt -rn -o TARGET | awk -v d="$dir/" 'index($0, d) == 1'; }
mounted=()
cleanup() {
  local status=$? i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || status=1
  done
  # Only with nothing mounted below it any more.
  if ((!keep)) && [ -d "$dir" ] && [ -z "$(mounts_below)" ]; then
    rm -rf --one-file-system "$dir"
  fi
  printf 'release check of %s: %s after %ds\n' "$suite" \
    "$( ((status == 0)) && echo passed || echo FAILED)" $((SECONDS - started))
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -n "$(mounts_below)" ]; then
  echo "$dir still has mounts from an earlier run" >&2
  exit 1
fi
rm -rf --one-file-system "$dir"
echo "== building a fresh $suite system from $mirror"
mmdebstrap --variant=minbase --include=git "${aptopts[@]}" "$suite" "$dir" "${sources[@]}"

for m in proc sys dev dev/pts dev/shm; do
  mount --bind "/$m" "$dir/$m"
  mounted+=("$dir/$m")
done
mount -t tmpfs tmpfs "$dir/tmp"
mounted+=("$dir/tmp")

git clone --quiet --no-local "$root" "$dir/root/orvalen"
echo "== running the README's commands in it ($(git -C "$root" log -1 --format='%h %s'))"
chroot "$dir" env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash /root/orvalen/tools/release-check.sh --inside

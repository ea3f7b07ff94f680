#!/usr/bin/env bash
# The release check: builds a fresh minimal Debian system of the named release
# (mmdebstrap, minbase and git, from the Debian mirror this machine's apt
# uses), clones this repository's HEAD into it, and runs there as root what
# depends on the release and what the README promises a newcomer on it, each
# once (tools/release-check-inside.sh): tools/run.sh, the g++ build and its
# tests, the package test on GTK 2, the package on GTK 3 installed, started
# from its desktop entry and removed by the README's lines, and the desktop
# matrix under the release's own window managers on both toolkits. Any
# failure, a desktop row's too, fails the check.
#
#   tools/release-check.sh [--keep] RELEASE     (12, 13, testing, or a suite)
#
# Needs root (mmdebstrap, mount, chroot). The system is built in
# build/release-check/RELEASE and removed afterwards unless --keep is given;
# its mounts are undone on every way out. The testing suite's Release file on
# a mirror may carry a Valid-Until that has passed (a snapshot mirror keeps it
# as it was); for testing only, the check accepts that.
set -euo pipefail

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
  bash /root/orvalen/tools/release-check-inside.sh

# Sourced by run.sh, test.sh, bench.sh, package.sh and package-test.sh.

# What a GTK 3 build needs on top of a GTK 2 one: the toolkit, and for its
# Wayland window gtk-layer-shell and the Wayland client library (the same
# names on Debian 12, 13 and testing). debian/control's GTK 3 profile names
# the same three.
# shellcheck disable=SC2034 # read by the scripts that source this file
gtk3_build_packages=(libgtk-3-dev libgtk-layer-shell-dev libwayland-dev)

# Another install (another of these commands, the system's own updates) may
# hold the package manager's locks: wait for them, up to ten minutes, rather
# than fail at once.
apt_lock_timeout=600

# apt-get as root, or through sudo, waiting for the dpkg lock. Its update
# takes the lock of the package lists, for which this apt waits not: it is
# tried again while another holds that lock.
apt_get() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "not root and no sudo: cannot run apt-get $*" >&2
      exit 1
    }
    sudo=(sudo)
  fi
  local cmd=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get
    -o DPkg::Lock::Timeout="$apt_lock_timeout" "$@")
  [ "${1:-}" = update ] || {
    "${cmd[@]}"
    return
  }
  local deadline=$((SECONDS + apt_lock_timeout)) log status
  log=$(mktemp)
  while :; do
    status=0
    "${cmd[@]}" 2>"$log" || status=$?
    cat "$log" >&2
    if ((status == 0)) || ! grep -q 'Could not get lock' "$log" || ((SECONDS >= deadline)); then
      rm -f "$log"
      return "$status"
    fi
    echo "waiting for another apt to finish" >&2
    sleep 5
  done
}

# Installs the packages that are not there yet: as root, or through sudo. A
# name counts as there when an installed package is so named or provides it,
# so that a virtual name met by another package is never installed again.
install_missing() {
  local have missing=() p
  have=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null |
    awk -F'|' '$1 ~ /^.i/ {
      print $2
      n = split($3, provided, /, */)
      for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); if (provided[i] != "") print provided[i] }
    }')
  for p in "$@"; do
    grep -qxF "$p" <<<"$have" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
}

#!/usr/bin/env bash
# Builds the program and runs it on the samples: installs what is missing,
# makes a release build in build/release, puts samples/ToRead.txt beside the
# executable and starts it from samples/, where ./Velmarin.mp3 lies.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

# Installs the packages that are not installed yet: as root, or through sudo.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "not root and no sudo: cannot install ${missing[*]}" >&2
      exit 1
    }
    sudo=(sudo)
  fi
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
}

install_missing build-essential g++ cmake ninja-build pkg-config libgtk2.0-dev \
  fonts-dejavu-core mpg123

bin=$root/build/release/bin
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALEN_TESTS=OFF \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$bin" >/dev/null
cmake --build build/release --target orvalen

[ -f samples/ToRead.txt ] || {
  echo "samples/ToRead.txt is missing" >&2
  exit 1
}
cp samples/ToRead.txt "$bin/"
[ -f samples/Velmarin.mp3 ] || echo "note: samples/Velmarin.mp3 is missing; no sound" >&2
[ -n "${DISPLAY:-}" ] || {
  echo "DISPLAY is not set: run this inside an X session" >&2
  exit 1
}

cd samples
exec "$bin/orvalen"

#!/usr/bin/env bash
# Builds the program and runs it on the samples: installs what is missing,
# makes a release build in build/release, puts samples/ToRead.txt beside the
# executable unless a phrase file is there already, and starts it from
# samples/, where ./Velmarin.mp3 lies.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

# Before anything is installed or built: without a display it cannot start.
[ -n "${DISPLAY:-}" ] || {
  echo "DISPLAY is not set: run this inside an X session" >&2
  exit 1
}

source tools/packages.sh

install_missing build-essential g++ cmake ninja-build pkgconf libgtk2.0-dev \
  fonts-dejavu-core mpg123

bin=$root/build/release/bin
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALEN_TESTS=OFF \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$bin" >/dev/null
cmake --build build/release --target orvalen

[ -f samples/ToRead.txt ] || {
  echo "samples/ToRead.txt is missing" >&2
  exit 1
}
# The phrases there may be the user's own by now: keep them.
[ -e "$bin/ToRead.txt" ] || cp samples/ToRead.txt "$bin/"
[ -f samples/Velmarin.mp3 ] || echo "note: samples/Velmarin.mp3 is missing; no sound" >&2

cd samples
exec "$bin/orvalen"

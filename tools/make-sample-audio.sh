#!/bin/sh
# Regenerates samples/Velmarin.mp3: eleven and a half seconds of soft
# synthesised chords, mono, 48 kbit/s. Needs sox and lame; the build does not,
# the mp3 is kept in the tree. sox -R keeps the output the same from run to run.
# Usage: tools/make-sample-audio.sh [OUTPUT.mp3]
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/samples/Velmarin.mp3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=22050
n=0
# C major, A minor, F major, G major, C major (three notes and the root an
# octave down, in Hz): two seconds each, every chord swelling in and out so
# that the sequence breathes.
for chord in "261.63 329.63 392.00 130.81" "220.00 261.63 329.63 110.00" \
             "174.61 220.00 261.63 87.31" "196.00 246.94 293.66 98.00" \
             "261.63 329.63 392.00 130.81"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  set -- $chord
  sox -R -n -r "$rate" -c 1 -b 16 "$work/chord$n.wav" \
    synth 2 sine "$1" sine mix "$2" sine mix "$3" sine mix "$4" \
    vol 0.25 fade h 0.5 2 0.7
done

# A second and a half of silence lets the reverb ring out before the fade.
sox -R "$work"/chord*.wav "$work/all.wav" pad 0 1.5 reverb 60 50 90 fade t 1 11.5 2.5 norm -3
lame --quiet -m m -b 48 "$work/all.wav" "$out"
echo "wrote $out"

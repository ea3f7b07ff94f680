#!/usr/bin/env bash
# Checks the files installed for the desktop: the desktop entry with
# desktop-file-validate, the AppStream file with appstreamcli (offline), the
# man page with groff (no warning) and man (it renders). Each argument may be
# gzipped (as packages ship man pages).
#
#   tools/check-data.sh DESKTOP-ENTRY METAINFO MAN-PAGE
set -euo pipefail
(($# == 3)) || {
  echo "usage: $0 DESKTOP-ENTRY METAINFO MAN-PAGE" >&2
  exit 2
}
desktop=$1 metainfo=$2 page=$3

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
warnings=$(zcat -f "$page" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || {
  echo "groff warns about $page:" >&2
  echo "$warnings" >&2
  exit 1
}
MANWIDTH=80 man -l "$page" 2>&1 | grep -q '^NAME' || {
  echo "man -l does not render $page" >&2
  exit 1
}
echo "desktop entry, AppStream file and man page are clean"

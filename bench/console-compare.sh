#!/usr/bin/env bash
# Two builds of the console program compared on the same command lines over a tree of hostile
# names (every verb and format, --skipped, --files, --explicit, --output, NUL-named keys,
# missing items, usage errors): statuses, standard outputs, --output files and standard
# errors, byte for byte. Fails when any differs.
#
#   bash bench/console-compare.sh <old TestFileACLCmd.exe>   (the new one: this build's)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"
OLD="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

install_missing
configure_and_build x86_64 ConsoleCompare TestFileACLCmd

trap stop_all EXIT
start_wine "$BUILD/bench-wineprefix"
wine "$BUILD/bench/ConsoleCompare.exe" "$(winepath -w "$OLD")" \
  "$(winepath -w "$BUILD/console/TestFileACLCmd.exe")"

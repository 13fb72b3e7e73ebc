#!/usr/bin/env bash
# diff benchmark: two dumps of about a million items generated (with a few differences), then
# diff over them against a loop that only reads and parses both files with the same reader,
# each in a process of its own, twice in turn, under Wine. Prints the dumps' sizes, the time
# and the peak memory of each run, and the ratio of their speeds; never fails on them.
#
#   bash bench/diff.sh [items in thousands]     (1000 by default)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 DiffBench

trap stop_all EXIT
start_wine "$BUILD/bench-wineprefix"
wine "$BUILD/bench/DiffBench.exe" "$@"

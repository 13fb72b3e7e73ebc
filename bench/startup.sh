#!/usr/bin/env bash
# Startup benchmark: the program against the smallest program that shows a window, both
# under Wine on a virtual display of their own, started in turn until each is idle with its
# window shown. Prints the median times and peak memories and their ratios; the program's
# start should cost at most 1.5 times the empty window's. Prints, never fails on the figures.
#
#   bash bench/startup.sh [runs]     (default 9 runs of each, after one warm-up start each)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RUNS="${1:-9}"
BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 TestFileACL EmptyWindow StartupProbe

trap stop_all EXIT
unset DISPLAY  # nothing else draws on the benchmark's display
start_display
# A prefix of its own, so that its wineserver is never one a test run uses.
start_wine "$BUILD/bench-wineprefix"

wine "$BUILD/bench/StartupProbe.exe" "$RUNS" \
  "$(winepath -w "$BUILD/bench/EmptyWindow.exe")" \
  "$(winepath -w "$BUILD/ui/TestFileACL.exe")"

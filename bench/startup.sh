#!/usr/bin/env bash
# Startup benchmark: the program against the smallest program that shows a window and
# against the registry editor that Wine ships (a tree, a list and a status bar: a program of
# the same kind), all under Wine on a virtual display of their own, started in turn until
# each is idle with its window shown. Prints the median times and peak memories and their
# ratios, and the program's time ratio to the registry editor. Never fails on the figures.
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
  'C:\windows\regedit.exe' \
  "$(winepath -w "$BUILD/ui/TestFileACL.exe")"

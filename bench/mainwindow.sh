#!/usr/bin/env bash
# Main-window benchmarks against bare loops, under Wine on a virtual display of their own:
# expanding a key with 20,000 subkeys, the label scan of a generated folder tree (about
# 10,000 folders and 50,000 files) and of a generated key tree (about 20,000 keys).
# Prints the figures and their ratios; never fails on them.
#
#   bash bench/mainwindow.sh [expand|folders|keys ...] [rounds]   (default: all three, 3 rounds)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"
MODES=()
ROUNDS=3
for arg in "$@"; do
  case "$arg" in
    expand | folders | keys) MODES+=("$arg") ;;
    *) ROUNDS="$arg" ;;
  esac
done
[ ${#MODES[@]} -gt 0 ] || MODES=(expand folders keys)

install_missing
configure_and_build x86_64 MainWindowBench

trap stop_all EXIT
unset DISPLAY
start_display
start_wine "$BUILD/bench-wineprefix"
for mode in "${MODES[@]}"; do
  echo "== $mode"
  wine "$BUILD/bench/MainWindowBench.exe" "$mode" "$ROUNDS"
done

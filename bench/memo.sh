#!/usr/bin/env bash
# Memo benchmark: 100,000 lines appended to a TMemo under Wine on a virtual display; prints
# the time of the first and of the last 10,000 lines and their ratio. Never fails on them.
# With "bare", the same lines also go to a bare edit control one by one, for comparison
# (slow under Wine: several milliseconds a line).
#
#   bash bench/memo.sh [lines [bare]]   (100,000 by default; a tenth of them is one batch)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 MemoAppend

trap stop_all EXIT
start_display
start_wine "$BUILD/bench-wineprefix"
wine "$BUILD/bench/MemoAppend.exe" "$@"

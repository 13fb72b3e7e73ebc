#!/usr/bin/env bash
# Walker benchmark: entries per second of a silent walk against a bare recursive file search
# over the same generated tree (about 10,000 folders and 50,000 files), under Wine.
# Prints the figures and their ratio; never fails on them.
#
#   bash bench/walk.sh [folder]     (without a folder, a tree is generated and removed again)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 WalkBench

trap stop_all EXIT
start_wine "$BUILD/bench-wineprefix"
wine "$BUILD/bench/WalkBench.exe" "$@"

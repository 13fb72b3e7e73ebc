#!/usr/bin/env bash
# Checks the layout of the sources, builds both targets and runs every test under Wine (GUI
# tests on a virtual display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing
check_format
configure_and_build x86_64
configure_and_build i686

trap stop_all EXIT
unset DISPLAY  # tests get a virtual display of their own
start_display
start_wine "$ROOT/build/x86_64/wineprefix"
cd "$ROOT/build/x86_64"
ctest --output-on-failure --timeout 600 "$@"

#!/usr/bin/env bash
# Descriptor fuzzing: the decoding, the entry texts and the SDDL rebuild fed with the test
# kit's descriptors changed at random, each ending a page whose next page cannot be read.
# Prints the inputs tried and per second; an input that faults is saved and the run fails.
#
#   bash bench/fuzz.sh [--seconds S] [--inputs N] [--seed N] [--crash file]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 DescriptorFuzz

trap stop_all EXIT
start_wine "$BUILD/bench-wineprefix"
wine "$BUILD/bench/DescriptorFuzz.exe" "$@"

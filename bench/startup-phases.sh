#!/usr/bin/env bash
# The program's start phase by phase (StartupPhases: the program's own sources with
# timestamps at the phase boundaries, started as StartupProbe starts the program), under
# Wine on a virtual display of its own, in the prefix of startup.sh. Prints each start's
# phases and their medians; never fails on the figures.
#
#   bash bench/startup-phases.sh [detail|plain|bare] [runs [timeline]]   (default 5 runs)
#   bash bench/startup-phases.sh trace|pieces|controls
# detail: also the phases that only the hooks of sent messages show (slower by a third
# under Wine); plain: no hooks, the true times of the coarse phases; bare: an empty window
# in the same program; trace: one start's messages of a millisecond or more; pieces and
# controls: the start's pieces and the controls' costs, each alone.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"

install_missing
configure_and_build x86_64 StartupPhases

trap stop_all EXIT
unset DISPLAY  # nothing else draws on the benchmark's display
start_display
start_wine "$BUILD/bench-wineprefix"
# The program's output goes through a pipe: Wine gives a window program no console.
wine "$BUILD/bench/StartupPhases.exe" "$@" | cat

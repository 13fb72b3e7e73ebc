#!/bin/sh
# Runs a Windows program under Wine with a prefix of its own (WINEPREFIX if set,
# otherwise build/wineprefix in the source tree).
if [ -z "$WINEPREFIX" ]; then
  WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix"
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"

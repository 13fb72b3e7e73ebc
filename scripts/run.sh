#!/usr/bin/env bash
# Builds the program and runs it under Wine. On a working display it runs until it is
# closed. Without one it runs on a virtual display: once the window is drawn it saves a
# screenshot to build/screenshot.png, prints that path and closes the program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TITLE="Veskara Torvin"
SCREENSHOT="$ROOT/build/screenshot.png"
# A prefix of its own, so that closing it never stops a test run's wineserver.
PREFIX="$ROOT/build/x86_64/run-wineprefix"
# Without a window manager Wine draws the frame and caption itself only for windows it does
# not hand to one; this key asks that for the program alone, for the screenshot's sake.
APP_KEY='HKCU\Software\Wine\AppDefaults\TestFileACL.exe\X11 Driver'

install_missing
configure_and_build x86_64 TestFileACL
EXE="$ROOT/build/x86_64/ui/TestFileACL.exe"

cleanup() {
  if [ -n "${PROGRAM_PID:-}" ]; then
    wine reg delete "$APP_KEY" /f </dev/null >/dev/null 2>&1 || true
  fi
  stop_all
}
trap cleanup EXIT

start_display
start_wine "$PREFIX"

if [ -z "$XVFB_PID" ]; then
  wine "$EXE"
  exit
fi

# Raw pixels of the window (no file metadata), so that equal images give equal sums.
window_sum() { import -window "$1" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# Processor ticks used so far by the process; unchanged while it waits for input.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo gone; }
# Whether the window shows more than one colour (a window not yet painted is plain).
painted() { [ "$(import -window "$1" -format '%k' info: 2>/dev/null || echo 1)" -gt 1 ]; }

wine reg add "$APP_KEY" /v Managed /d N /f </dev/null >/dev/null 2>&1
wine "$EXE" </dev/null >/dev/null 2>&1 &
PROGRAM_PID=$!

window=""
for _ in $(seq 600); do  # 60 s at most
  window="$(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
    echo "The program ended before its window appeared." >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "No window titled \"$TITLE\" appeared within 60 s." >&2
  exit 1
fi

# Drawn: painted, the same picture twice in a row, and the program idle in between.
last_sum=""; last_ticks=""; drawn=""
for _ in $(seq 100); do  # 30 s at most
  sum="$(window_sum "$window")"
  ticks="$(cpu_ticks "$PROGRAM_PID")"
  if [ "$sum" = "$last_sum" ] && [ "$ticks" = "$last_ticks" ] && painted "$window"; then
    drawn=1
    break
  fi
  last_sum="$sum"; last_ticks="$ticks"
  sleep 0.2
done
[ -n "$drawn" ] || echo "The window did not settle within 30 s; saving it as it is." >&2

import -window "$window" "$SCREENSHOT"
echo "$SCREENSHOT"

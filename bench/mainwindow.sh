#!/usr/bin/env bash
# Main-window benchmarks against bare loops, under Wine on a virtual display of their own:
#   expand   expanding a key with 20,000 subkeys, in-process (MainWindowBench)
#   folders  the label scan of a tree in a folder of its own on the desktop: 2,000 folders
#            of 5 empty files, a 30-level chain of folders, a folder named in Greek and CJK
#            and a link to an ancestor
#   folders-leaves  40 folders of 50 folders of 5 empty files (files in the leaves only),
#            the chain, a Greek folder with a CJK subfolder, a link to the tree inside the
#            first folder; made before the program starts
#   keys     the label scan of 21,221 keys three levels deep below HKCU\Software (20x20x52)
#   keys-imported  20x50x20 keys imported by the registry editor before the program starts
#   keys-deep      20,776 keys eight levels deep
#   access-folders the console program's access --recurse --files --writable --level low over
#            the folders tree (its own process, timed until it ends), beside BareScan's loop
#            that opens each item and reads the same parts with the same calls; then every
#            item's record as JSON
#   access-keys    the same over 20x20x52 keys below HKCU\Software
# The scans as a user sees them: the program started in a process of its own and driven by
# ScanDriver through its window alone (the item selected in its tree, the button clicked),
# timed from the click until its status bar reads "Terminé"; beside each scan one round of
# BareScan's loop over the same tree in a process of its own. Prints the best of the rounds
# of both, each round, and their ratio (bare loop / scan). Never fails on the figures.
# Wine makes no folder link (CreateSymbolicLinkW does nothing there): the link is a Unix
# symbolic link made here, which Wine shows as a folder with the reparse-point attribute.
#
#   bash bench/mainwindow.sh [expand|folders|folders-leaves|keys|keys-imported|keys-deep|
#                             access-folders|access-keys ...] [rounds]
#   (default: all of them, 3 rounds)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BUILD="$ROOT/build/x86_64"
MODES=()
ROUNDS=3
for arg in "$@"; do
  case "$arg" in
    expand | folders | folders-leaves | keys | keys-imported | keys-deep | access-folders | \
      access-keys) MODES+=("$arg") ;;
    *) ROUNDS="$arg" ;;
  esac
done
[ ${#MODES[@]} -gt 0 ] || MODES=(expand folders folders-leaves keys keys-imported keys-deep access-folders
  access-keys)

TARGETS=()
for mode in "${MODES[@]}"; do
  case "$mode" in
    expand) TARGETS+=(MainWindowBench) ;;
    access-*) TARGETS+=(TestFileACLCmd ScanDriver BareScan) ;;
    *) TARGETS+=(TestFileACL ScanDriver BareScan) ;;
  esac
done
install_missing
configure_and_build x86_64 $(printf '%s\n' "${TARGETS[@]}" | sort -u)

DRIVER="$BUILD/bench/ScanDriver.exe"
LINK=""
FOLDER_TREE=""
cleanup() {
  if [ -n "$LINK" ] && [ -L "$LINK" ]; then rm -f "$LINK"; fi
  if [ -n "$FOLDER_TREE" ]; then wine "$DRIVER" remove-folders || true; fi
  stop_all
}
trap cleanup EXIT
unset DISPLAY
start_display
start_wine "$BUILD/bench-wineprefix"

for mode in "${MODES[@]}"; do
  echo "== $mode"
  case "$mode" in
    expand)
      wine "$BUILD/bench/MainWindowBench.exe" expand "$ROUNDS"
      ;;
    folders | folders-leaves | access-folders)
      FOLDER_TREE=1
      shape=wide
      [ "$mode" != folders-leaves ] || shape=leaves
      made="$(wine "$DRIVER" make-folders "$shape" | tr -d '\r')"
      echo "$made"
      wanted="$(sed -n 's/^link wanted: //p' <<<"$made")"
      if [ -n "$wanted" ]; then
        LINK="$(winepath -u "${wanted% -> *}")"
        ln -s "$(winepath -u "${wanted#* -> }")" "$LINK"
        echo "link made here: Unix symbolic link"
      fi
      if [ "$mode" = access-folders ]; then
        wine "$DRIVER" access-folders "$(winepath -w "$BUILD/console/TestFileACLCmd.exe")" \
          "$(winepath -w "$BUILD/bench/BareScan.exe")" "$ROUNDS"
      else
        wine "$DRIVER" folders "$(winepath -w "$BUILD/ui/TestFileACL.exe")" \
          "$(winepath -w "$BUILD/bench/BareScan.exe")" "$ROUNDS"
      fi
      [ -z "$LINK" ] || rm -f "$LINK"
      LINK=""
      wine "$DRIVER" remove-folders
      FOLDER_TREE=""
      ;;
    access-keys)
      wine "$DRIVER" access-keys "$(winepath -w "$BUILD/console/TestFileACLCmd.exe")" \
        "$(winepath -w "$BUILD/bench/BareScan.exe")" "$ROUNDS"
      ;;
    keys | keys-imported | keys-deep)
      shape=20x20x52
      [ "$mode" != keys-imported ] || shape=20x50x20-imported
      [ "$mode" != keys-deep ] || shape=deep8
      wine "$DRIVER" keys "$(winepath -w "$BUILD/ui/TestFileACL.exe")" \
        "$(winepath -w "$BUILD/bench/BareScan.exe")" "$ROUNDS" "$shape"
      ;;
  esac
done

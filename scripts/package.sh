#!/usr/bin/env bash
# Builds both targets and makes one zip per target for users to download:
# build/dist/TestFileACL-<arch>.zip with the window program, the console program and the
# short usage text. Prints the zips' paths.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PROGRAMS=(ui/TestFileACL.exe console/TestFileACLCmd.exe)
USAGE="$ROOT/console/LISEZMOI.txt"
DIST="$ROOT/build/dist"

install_missing
mkdir -p "$DIST"
for arch in x86_64 i686; do
  configure_and_build "$arch" TestFileACL TestFileACLCmd
  # The zip holds the files at its top, beside each other, as a user unpacks them.
  stage="$DIST/$arch"
  rm -rf "$stage"
  mkdir -p "$stage"
  for program in "${PROGRAMS[@]}"; do
    cp "$ROOT/build/$arch/$program" "$stage/"
  done
  cp "$USAGE" "$stage/"
  zip="$DIST/TestFileACL-$arch.zip"
  rm -f "$zip"
  (cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
  rm -rf "$stage"
  echo "$zip"
done

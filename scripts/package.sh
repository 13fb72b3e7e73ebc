#!/usr/bin/env bash
# Builds both targets and makes one zip per target for users to download:
# build/dist/TestFileACL-<arch>.zip with the window program, the console program and the
# short usage text. Prints the zips' paths.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PROGRAMS=(ui/TestFileACL.exe console/TestFileACLCmd.exe)
USAGE="$ROOT/console/LISEZMOI.txt"
DIST="$ROOT/build/dist"

# check_crlf <file>: fails unless every line of the file ends in CR LF, the last one included,
# and no CR stands elsewhere.
check_crlf() {
  if LC_ALL=C grep -q -v $'\r$' "$1" || LC_ALL=C grep -q $'\r.' "$1" ||
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" != "0d0a" ]; then
    echo "$1: the line ends are not CR LF" >&2
    exit 1
  fi
}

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
  # Windows' Notepad before Windows 10 1809 shows a text with bare LF line ends as one line;
  # the checkout may have either.
  sed -e 's/\r*$/\r/' "$USAGE" > "$stage/LISEZMOI.txt"
  zip="$DIST/TestFileACL-$arch.zip"
  rm -f "$zip"
  (cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
  rm -rf "$stage"
  # What a user unpacks, not what was staged.
  mkdir -p "$stage"
  (cd "$stage" && cmake -E tar xf "$zip" LISEZMOI.txt)
  check_crlf "$stage/LISEZMOI.txt"
  rm -rf "$stage"
  echo "$zip"
done

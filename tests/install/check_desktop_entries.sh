#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The menu entries pass desktop-file-validate and offer the jukebox for the cassette and the song
# types it plays; never for archives (the desktop would open every ZIP in it) nor for folders. The
# converter claims no type: it rewrites the cassette it is given.
# usage: check_desktop_entries.sh PACKAGING_DIR
set -u
dir=$1
if ! command -v desktop-file-validate >/dev/null; then
  echo "SKIP: desktop-file-validate is not installed (Debian package desktop-file-utils)" >&2
  exit 77
fi
fail=0
for entry in tovela.desktop hensuke.desktop; do
  out=$(desktop-file-validate "$dir/$entry" 2>&1) || { echo "$entry: $out"; fail=1; }
  # Hints and warnings are reported on stdout with a zero exit: treat them as failures too.
  [ -z "$out" ] || { echo "$entry: $out"; fail=1; }
  ! grep -q 'inode/directory' "$dir/$entry" || { echo "$entry: offers itself for folders"; fail=1; }
done
grep -qx 'NoDisplay=true' "$dir/hensuke.desktop" || { echo "hensuke.desktop: shown in menus"; fail=1; }
! grep -q '^MimeType=' "$dir/hensuke.desktop" || { echo "hensuke.desktop: claims a file type"; fail=1; }
for type in application/x-tovela-cassette audio/midi audio/x-recomposer audio/x-wav audio/mpeg \
            audio/x-ms-wma video/x-msvideo video/mpeg video/quicktime application/vnd.ms-asf; do
  grep -q "^MimeType=\(.*;\)\?$type;" "$dir/tovela.desktop" || { echo "tovela.desktop: no $type"; fail=1; }
done
! grep -E '^MimeType=.*(zip|rar|lha|lzh|cab)' "$dir/tovela.desktop" || { echo "tovela.desktop: claims archives"; fail=1; }
grep -qx 'Exec=tovela %F' "$dir/tovela.desktop" || { echo "tovela.desktop: Exec is not 'tovela %F'"; fail=1; }
exit $fail

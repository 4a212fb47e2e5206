#!/usr/bin/env bash
# The menu entries pass desktop-file-validate and offer the jukebox for the file types it plays
# (never for folders: a file manager would then open every folder in the jukebox).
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
  grep -q '^MimeType=.*application/x-tovela-cassette;' "$dir/$entry" || { echo "$entry: no cassette type"; fail=1; }
  ! grep -q 'inode/directory' "$dir/$entry" || { echo "$entry: offers itself for folders"; fail=1; }
done
grep -qx 'NoDisplay=true' "$dir/hensuke.desktop" || { echo "hensuke.desktop: shown in menus"; fail=1; }
for type in audio/midi audio/x-wav audio/mpeg audio/x-ms-wma video/x-msvideo application/zip \
            application/x-lha application/vnd.ms-cab-compressed application/vnd.rar; do
  grep -q "^MimeType=.*$type;" "$dir/tovela.desktop" || { echo "tovela.desktop: no $type"; fail=1; }
done
grep -qx 'Exec=tovela %F' "$dir/tovela.desktop" || { echo "tovela.desktop: Exec is not 'tovela %F'"; fail=1; }
exit $fail

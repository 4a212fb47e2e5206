#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# After an install into a scratch prefix, the desktop's default opener of a cassette and of the
# song types is the jukebox, never the converter (which rewrites the cassette it is given), and
# archives are left to their own tools. Every XDG folder points into the scratch folder, so the
# machine's own defaults are neither read nor changed.
# usage: check_mime_default.sh BUILD_DIR
set -u
build=$1
for tool in xdg-mime update-desktop-database; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages xdg-utils, desktop-file-utils)" >&2
    exit 77
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
update-desktop-database "$scratch/usr/share/applications" || exit 1
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data"
query() {
  # xdg-mime asks the running desktop's own tool when it knows one: without a desktop it reads
  # mimeapps.list and mimeinfo.cache in the XDG folders alone.
  env -i PATH="$PATH" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/usr/share" xdg-mime query default "$1"
}
fail=0
for type in application/x-tovela-cassette audio/midi audio/x-recomposer audio/x-wav audio/mpeg \
            audio/x-ms-wma video/x-msvideo video/mpeg video/quicktime application/vnd.ms-asf; do
  got=$(query "$type")
  [ "$got" = tovela.desktop ] || { echo "default for $type: '$got', not tovela.desktop"; fail=1; }
done
for type in application/zip application/vnd.rar application/x-lha application/vnd.ms-cab-compressed; do
  got=$(query "$type")
  [ -z "$got" ] || { echo "default for $type: '$got' (archives are not the jukebox's)"; fail=1; }
done
exit $fail

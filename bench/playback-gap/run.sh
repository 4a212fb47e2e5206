#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The gap between the end of one song and the start of the next, with the jukebox core on
# the real media engine (null sinks, real-time pace). Goal: median at most 60 ms.
#
#   bench/playback-gap/run.sh [BUILD_DIR]      (default: build)
# Prints one line per song type with the median, 90th percentile, min and max gap in ms.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tovela tovela-play >/dev/null

# The probe links the core as the programs do; it is compiled here so the bench needs no
# change to the project's build lists. Every static library of the core goes in one group,
# so their order (and where each one lies in the build folder) does not matter.
probe="$build/bench/playback-gap/gap_probe"
mkdir -p "$(dirname "$probe")"
mapfile -t libs < <(find "$build/src" -name 'libtovela_*.a' | sort)
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -I"$root/src" "$here/gap_probe.cpp" -o "$probe" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group \
  $(pkg-config --cflags --libs gstreamer-1.0 gstreamer-app-1.0 gstreamer-audio-1.0 \
      gstreamer-video-1.0 fluidsynth taglib libarchive icu-uc icu-i18n) -lpthread

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for type in wav mid; do
  "$probe" --type "$type" --songs "${SONGS:-11}" --ms "${LENGTH_MS:-1000}" --dir "$work/$type"
done

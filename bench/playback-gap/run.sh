#!/usr/bin/env bash
# The gap between the end of one song and the start of the next, with the jukebox core on
# the real media engine (null sinks, real-time pace). Goal: median below 100 ms.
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
cmake --build "$build" --target tovela_core tovela_media >/dev/null

# The probe links the core as the programs do; it is compiled here so the bench needs no
# change to the project's build lists.
probe="$build/bench/playback-gap/gap_probe"
mkdir -p "$(dirname "$probe")"
libs=(
  "$build/src/libtovela_core.a"
  "$build/src/platform/media/libtovela_media.a"
  "$build/src/platform/midi/libtovela_midi.a"
)
for extra in src/playback/titles/libtovela_titles.a src/editing/archive/libtovela_archive.a \
             src/playback/recomposer/libtovela_recomposer.a; do
  [ -f "$build/$extra" ] && libs+=("$build/$extra")
done
libs+=("$build/src/platform/libtovela_platform.a")
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -I"$root/src" "$here/gap_probe.cpp" -o "$probe" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group \
  $(pkg-config --cflags --libs gstreamer-1.0 gstreamer-app-1.0 gstreamer-audio-1.0 \
      gstreamer-video-1.0 fluidsynth taglib libarchive) -lpthread

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for type in wav mid; do
  "$probe" --type "$type" --songs "${SONGS:-11}" --ms "${LENGTH_MS:-1000}" --dir "$work/$type"
done

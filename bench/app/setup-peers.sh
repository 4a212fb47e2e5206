#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the audio server and the players that `app_bench.py --peers` compares the jukebox
# with. Not part of the project's setup (CI does not run the comparison); the benchmark skips
# any peer that is missing.
#
#   bench/app/setup-peers.sh
set -euo pipefail
packages=(
  pulseaudio pulseaudio-utils     # the private audio server and parec (records its null sink)
  audacious audacious-plugins     # audacious -H (its MIDI plugin is in audacious-plugins)
  vlc-bin vlc-plugin-base         # cvlc (and its PulseAudio output)
  mpv                             # mpv --no-video
  gstreamer1.0-tools              # gst-launch-1.0 playbin
  gstreamer1.0-pulseaudio         # pulsesink, for the jukebox and playbin
  gstreamer1.0-plugins-good       # lamemp3enc, to write the MP3 song
  fluidsynth                      # bare fluidsynth, the MIDI reference
  heaptrack                       # where the memory goes (not run by the benchmark)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "all peers installed"
  exit 0
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds the programs (not the tests), and starts the jukebox with the
# files given (or, on the first start, the demo cassette). Without a display it runs under
# Xvfb for a while, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
# What a run needs: the jukebox, the programs it starts, the demo cassette and the help pages.
bash scripts/build.sh -- tovela hensuke mirusuke tovela-demo tovela-help

data="${XDG_CONFIG_HOME:-$HOME/.config}/tovela"
args=("$@")
if [ ${#args[@]} -eq 0 ] && [ ! -f "$data/Tovela.ini" ]; then
  args=("$PWD/build/bin/demo/デモカセット.cas")
  echo "First start: opening the demo cassette."
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/tovela "${args[@]}"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$(mktemp -d)"
fi
seconds="${TOVELA_RUN_SECONDS:-12}"
shot="$PWD/build/screenshot.png"
display=":$((90 + RANDOM % 100))"
echo "No display here: running the jukebox under Xvfb ($display) for $seconds seconds."
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" build/bin/tovela "${args[@]}" &
app=$!
sleep "$seconds"
DISPLAY="$display" import -window root "$shot" 2>/dev/null || true
kill -TERM "$app" 2>/dev/null || true
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$app" 2>/dev/null || break; sleep 0.5; done
kill -KILL "$app" 2>/dev/null || true
if [ -f "$shot" ]; then echo "Screenshot of the window: $shot"; fi
echo "Without a sound device the songs played into a null output; on a desktop, run scripts/run.sh there to hear them."

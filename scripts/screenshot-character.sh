#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The companion character in the real program, under a virtual X display: a cassette of short
# songs plays, the character is switched on from the Help menu (its hello dialog is closed
# without an answer, so it waits), the menu then shows its greeting, which stays unanswered
# while the songs play on until the character is at its angriest; it is answered, and the
# character then has to appear on its own within a few songs.
#
# Usage: scripts/screenshot-character.sh [BIN_DIR] [OUT_DIR]
#   BIN_DIR  where the built tovela is (default build/bin)
#   OUT_DIR  where the screenshots go (default character-shots):
#            greeting.png, angry.png, appears.png
# Exit status: 0 done, 77 a tool is missing (the reason on stderr), 1 a step failed.
set -euo pipefail

bin=$(realpath "${1:-build/bin}")
out=${2:-character-shots}
song_seconds=3

for tool in Xvfb xdotool import convert sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
[ -x "$bin/tovela" ] || { echo "no program at $bin/tovela" >&2; exit 1; }
mkdir -p "$out"
out=$(realpath "$out")

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  if [ -f "$work/trace.txt" ]; then
    echo "--- last lines of the program's trace:" >&2
    grep -E "character|playing|song ended" "$work/trace.txt" | tail -n 15 >&2 || true
  fi
  if [ -n "${DISPLAY:-}" ]; then import -window root "$out/failed.png" 2>/dev/null || true; fi
  exit 1
}

# Polls a command for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    if "$@"; then return 0; fi
    [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# --- a display of our own ---
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

# --- the songs, the cassette and the settings ---
mkdir -p "$work/songs" "$work/config/tovela"
titles=(一曲目 二曲目 三曲目 四曲目 五曲目 六曲目 七曲目 八曲目)
paths=()
for i in "${!titles[@]}"; do
  sox -n -r 22050 -c 1 -b 16 "$work/songs/song$i.wav" synth "$song_seconds" sine $((330 + 40 * i)) vol 0.2
  paths+=("$work/songs/song$i.wav")
done
cassette="$work/テープ.cas"
printf '%s\r\n' "${paths[@]}" 0 0 --- "${titles[@]}" --- $((${#titles[@]} + 2)) >"$cassette"
# Saved at exit without a question, whatever the character did to the cassette.
printf '[SETUP]\r\nAutoSave=1\r\n' >"$work/config/tovela/Tovela.ini"

# --- the program ---
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb TOVELA_TRACE=1 LC_ALL=C.UTF-8 \
  "$bin/tovela" "$cassette" 2>"$work/trace.txt" &
app_pid=$!

trace_count() { grep -c -- "$1" "$work/trace.txt" 2>/dev/null || true; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
shown() { [ -n "$(visible "$1")" ]; }
hidden() { [ -z "$(visible "$1")" ]; }
more_than() { [ "$(trace_count "$1")" -gt "$2" ]; }

main_name='^TOVELA - '
dialog_name='ポンキチくんです'
wait_for 20 shown "$main_name" || fail "the main window did not appear"
main=$(visible "$main_name")
wait_for 20 more_than "playing " 0 || fail "the cassette did not start playing"

# The Help menu's last item, "ポンキチ君登場！".
ponkichi_item() {
  xdotool windowfocus --sync "$main"
  xdotool key --clearmodifiers alt+h
  sleep 0.4
  xdotool key Up Return
}
# Waits for a song to start, so the next few seconds have no song end.
song_start() {
  local before
  before=$(trace_count "playing ")
  wait_for $((song_seconds * 3)) more_than "playing " "$before" || fail "no song started"
  sleep 0.2
}

# Switched on: the hello dialog, closed without an answer through its close box (Escape does
# not dismiss the character's dialogs).
song_start
ponkichi_item
wait_for 5 shown "$dialog_name" || fail "the hello dialog did not appear"
dialog=$(visible "$dialog_name")
"$(dirname "$0")/x-close-window.py" "$dialog"
wait_for 5 hidden "$dialog_name" || fail "the hello dialog did not close"

# Still waiting for an answer: the menu item shows the greeting.
song_start
ends=$(trace_count "character: ignored")
ponkichi_item
wait_for 5 shown "$dialog_name" || fail "the greeting did not appear"
sleep 0.5
import -window root "$out/greeting.png"
# A song end meanwhile changes the text only at an even count.
for ((k = ends + 1; k <= $(trace_count "character: ignored"); k++)); do
  [ $((k % 2)) -eq 1 ] || fail "the greeting was replaced before it was taken"
done
eval "$(xdotool getwindowgeometry --shell "$(visible "$dialog_name")")"
[ "$HEIGHT" -lt 300 ] || fail "the greeting dialog is $WIDTH x $HEIGHT"

# Left unanswered while the songs play on, until the eighth song end makes it angry.
wait_for $((song_seconds * 10 + 10)) more_than "character: ignored 8" 0 ||
  fail "the dialog did not reach its angriest stage"
sleep 0.8
import -window root "$out/angry.png"
dialog=$(visible "$dialog_name")
[ -n "$dialog" ] || fail "the angry dialog is not on screen"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
[ "$WIDTH" -ge 780 ] && [ "$HEIGHT" -ge 560 ] || fail "the angry dialog is $WIDTH x $HEIGHT, not the whole screen"
red=$(convert "$out/angry.png" -alpha off -fuzz 8% -fill white -opaque '#ff0000' -fill black +opaque white \
  -format '%[fx:mean]' info:)
awk -v r="$red" 'BEGIN { exit !(r > 0.8) }' || fail "the angry screenshot is only $red red"

# Answered ("降参"): the dialog goes and the character does not close the program.
xdotool windowfocus --sync "$dialog"
xdotool key Return
wait_for 5 hidden "$dialog_name" || fail "the answer did not close the dialog"
[ "$(trace_count "character: asks the window to close")" = 0 ] || fail "the character asked to close"

# On its own within a few songs: its dialog, or one of its message boxes.
appears() {
  shown "$dialog_name" || shown 'TOVELA セキュリティシステム' || shown 'TOVELA ナレーションシステム' ||
    shown 'TOVELA 制限解除'
}
songs_before=$(trace_count "playing ")
wait_for $((song_seconds * 12 + 10)) appears || fail "the character did not appear within 12 songs"
sleep 0.5
import -window root "$out/appears.png"
songs_after=$(trace_count "playing ")
picked=$(grep "character: situation" "$work/trace.txt" | tail -n 1 | sed 's/.*character: //')
echo "the character appeared after $((songs_after - songs_before)) song(s): $picked"

# The end: SIGTERM closes the window the ordinary way; whatever the character has open is
# answered so the program can go.
kill -TERM "$app_pid"
for _ in $(seq 1 40); do
  kill -0 "$app_pid" 2>/dev/null || break
  for w in $(xdotool search --onlyvisible --name 'TOVELA' 2>/dev/null); do
    [ "$w" = "$main" ] && continue
    xdotool windowfocus --sync "$w" 2>/dev/null && xdotool key Return 2>/dev/null || true
  done
  sleep 0.25
done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end"; fi
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
echo "screenshots in $out: greeting.png angry.png appears.png"

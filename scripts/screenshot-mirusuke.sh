#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A screenshot of mirusuke showing a song in play, taken under Xvfb with a Tovela.ini of its
# own (the user's settings are never touched).
#   scripts/screenshot-mirusuke.sh [OUT.png] [BUILD_DIR]
# With TOVELA_SHOT_JUKEBOX=1 the jukebox (BUILD_DIR/bin/tovela) is started too, with the
# display link on, and the whole screen is kept.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-mirusuke.png}")
build=$(realpath -m "${2:-$here/build}")
bin="$build/bin/mirusuke"
[[ -x "$bin" ]] || { echo "no $bin: build the target mirusuke first" >&2; exit 1; }
for tool in xvfb-run import xwininfo iconv; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tovela"
# As the jukebox writes it: CP932, CR LF.
iconv -f UTF-8 -t CP932 > "$tmp/tovela/Tovela.ini" <<'EOF'
[SETUP]
Mirusuke=1
[MIRUSUKE]
Visible=1
How=1
CasFile=/home/user/カセット/夏の終わりのドライブ.cas
PlaySong=風の通り道 -久石 譲 /となりのトトロ サウンドトラック
PlayingIndex=3
Total=04:05
Current=01:02
Play=1
Stop=0
Count=12
EOF
sed -i 's/$/\r/' "$tmp/tovela/Tovela.ini"
# Beside the jukebox's window (267, 145, 257 x 385) when it is there too.
if [[ "${TOVELA_SHOT_JUKEBOX:-0}" == 1 ]]; then left=560 top=145; else left=16 top=16; fi
printf '[WINDOW]\r\nLeft=%d\r\nTop=%d\r\n' "$left" "$top" > "$tmp/tovela/Mirusuke.ini"

# For the jukebox: a cassette of three quiet songs to play (sox is installed by setup.sh).
cas=
if [[ "${TOVELA_SHOT_JUKEBOX:-0}" == 1 ]] && command -v sox >/dev/null; then
  mkdir -p "$tmp/songs"
  for n in 一 二 三; do
    sox -q -n -r 22050 -c 1 "$tmp/songs/${n}曲目.wav" synth 40 sine 440 vol 0.05
  done
  cas="$tmp/夏の終わりのドライブ.cas"
  { for n in 一 二 三; do echo "$tmp/songs/${n}曲目.wav"; done
    printf '0\n0\n---\n風の通り道\n夕立のあとで\n帰り道\n---\n5\n'
  } | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 > "$cas"
fi

cat > "$tmp/shot.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
export XDG_CONFIG_HOME="$TMPDIR_SHOT" LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
pids=()
if [[ "${TOVELA_SHOT_JUKEBOX:-0}" == 1 && -x "$BUILD/bin/tovela" ]]; then
  "$BUILD/bin/tovela" ${CAS:+"$CAS"} & pids+=($!)
  sleep 3  # into the first song
fi
"$BIN" & pids+=($!)
trap 'kill "${pids[@]}" 2>/dev/null; wait' EXIT
id=
for _ in $(seq 100); do
  id=$(xwininfo -root -tree 2>/dev/null | grep -F '"ミル助"' | awk '{print $1}' | head -1 || true)
  [[ -n "$id" ]] && break
  sleep 0.1
done
[[ -n "$id" ]] || { echo "the window did not appear" >&2; exit 1; }
sleep 1  # the first paint and the fonts
if [[ "${TOVELA_SHOT_JUKEBOX:-0}" == 1 ]]; then
  import -window root "$OUT"
else
  geo=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
        /Width:/{w=$2} /Height:/{h=$2} END{printf "%dx%d+%d+%d", w+16, h+16, x-8, y-8}')
  import -window root -crop "$geo" +repage "$OUT"
fi
EOF
chmod +x "$tmp/shot.sh"
CAS="$cas" TMPDIR_SHOT="$tmp" BIN="$bin" BUILD="$build" OUT="$out" \
  xvfb-run -a -s "-screen 0 1024x640x24" "$tmp/shot.sh"
echo "$out"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Screenshots of the main window with the demo cassette (the one packaging/screenshots keeps
# for the AppStream metainfo), the settings dialog (both pages) and the about box, opened from
# the real program's menus under Xvfb: scripts/screenshot-forms.sh [BUILD_DIR] [OUT_DIR]
# (defaults: build, BUILD_DIR/screenshots). Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$build/bin/tovela" ] || { echo "no $build/bin/tovela: build first" >&2; exit 1; }

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/tovela"
# Timed saves on, so the interval box shows its value; the window shows the songs' titles.
printf '[SETUP]\r\nTimeAutoSave=1\r\nInterval=5\r\n[VIEW]\r\nPath=0\r\nLeft=40\r\nTop=40\r\nWidth=480\r\nHeight=320\r\n' \
  > "$config/tovela/Tovela.ini"

export TOVELA=$build/bin/tovela OUT=$out XDG_CONFIG_HOME=$config DEMO=$build/bin/demo/デモカセット.cas
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -euo pipefail
  "$TOVELA" "$DEMO" >/dev/null 2>&1 &
  app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  find() { timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -1; }
  main=$(find "^TOVELA - ")
  xdotool windowfocus --sync "$main"
  sleep 1
  import -window "$main" "$OUT/main.png"
  # 設定(&S) › TOVELAの設定(&S)
  xdotool key --delay 150 alt+s s
  setup=$(find "^TOVELAの設定$")
  sleep 0.5
  import -window "$setup" "$OUT/settings.png"
  xdotool windowfocus --sync "$setup" key ctrl+Tab
  sleep 0.5
  import -window "$setup" "$OUT/settings-soundfont.png"
  xdotool key Escape
  # ヘルプ(&H) › バージョン情報(&A)
  xdotool windowfocus --sync "$main"
  xdotool key --delay 150 alt+h a
  about=$(find "^TOVELAバージョン情報$")
  sleep 0.5
  import -window "$about" "$OUT/about.png"
  xdotool key Return
'
echo "$out/main.png $out/settings.png $out/settings-soundfont.png $out/about.png"

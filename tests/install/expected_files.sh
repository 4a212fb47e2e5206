# SPDX-License-Identifier: MIT
# Sourced by the install checks. expected_files SOURCE_DIR "PROGRAMS" HAS_DEMO prints, one per
# line and sorted, every file an install puts under its prefix (paths relative to the prefix).
expected_files() {
  local source=$1 programs=$2 has_demo=$3 p size f
  {
    for p in $programs; do echo "bin/$p"; done
    (cd "$source/resources/help" && find . -type f | sed 's|^\./|share/tovela/help/|')
    echo share/tovela/ponkichi.bmp
    echo share/tovela/ponkichi.png
    if [ "$has_demo" = 1 ]; then
      for f in デモカセット.cas kaeru.mid sakura.mid march.mid chime.wav; do echo "share/tovela/demo/$f"; done
    fi
    for size in 16 22 24 32 48 64 128 256; do echo "share/icons/hicolor/${size}x${size}/apps/tovela.png"; done
    echo share/icons/hicolor/scalable/apps/tovela.svg
    echo share/applications/tovela.desktop
    echo share/applications/hensuke.desktop
    echo share/mime/packages/tovela.xml
    echo share/metainfo/io.github.tovela.tovela.metainfo.xml
    for p in tovela hensuke mirusuke tovela-play tovela-rcp2mid; do
      echo "share/man/man1/$p.1.gz"
      echo "share/man/ja/man1/$p.1.gz"
    done
    echo share/doc/tovela/copyright
    echo share/doc/tovela/changelog.gz
    echo share/lintian/overrides/tovela
  } | LC_ALL=C sort
}

# check_tree PREFIX SOURCE_DIR "PROGRAMS" HAS_DEMO: the files under PREFIX are exactly the
# expected ones, programs are executable and carry no path into the build tree, the installed
# copies equal their sources, and the demo cassette finds its songs beside itself.
check_tree() {
  local prefix=$1 source=$2 programs=$3 has_demo=$4 fail=0 p
  local actual
  actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$actual" != "$(expected_files "$source" "$programs" "$has_demo")" ]; then
    echo "installed files differ from the expected ones (< expected, > installed):"
    diff <(expected_files "$source" "$programs" "$has_demo") <(echo "$actual")
    fail=1
  fi
  for p in $programs; do
    [ -x "$prefix/bin/$p" ] || { echo "bin/$p is not executable"; fail=1; }
    if command -v readelf >/dev/null && readelf -d "$prefix/bin/$p" 2>/dev/null | grep -q 'R.*PATH'; then
      echo "bin/$p carries a library search path: $(readelf -d "$prefix/bin/$p" | grep 'R.*PATH')"
      fail=1
    fi
  done
  diff -r "$source/resources/help" "$prefix/share/tovela/help" >/dev/null || { echo "help pages differ"; fail=1; }
  cmp -s "$source/resources/ponkichi/ponkichi.bmp" "$prefix/share/tovela/ponkichi.bmp" || { echo "picture differs"; fail=1; }
  cmp -s "$source/resources/icons/tovela-16.png" "$prefix/share/icons/hicolor/16x16/apps/tovela.png" || { echo "16 px icon differs"; fail=1; }
  if [ "$has_demo" = 1 ]; then
    local demo=$prefix/share/tovela/demo
    # Lines 1..N name the songs; the last line holds N + 2.
    local songs
    songs=$(tr -d '\r' <"$demo/デモカセット.cas" | sed '1s/^\xEF\xBB\xBF//' |
      awk '{ line[NR] = $0 } END { n = line[NR] - 2; for (i = 1; i <= n; i++) print line[i] }')
    [ -n "$songs" ] || { echo "the demo cassette names no song"; fail=1; }
    while IFS= read -r p; do
      case $p in /*) echo "demo cassette: absolute path $p"; fail=1 ;; esac
      [ -f "$demo/$p" ] || { echo "demo cassette: $p is not beside it"; fail=1; }
    done <<<"$songs"
  fi
  return $fail
}

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An installed copy opens its demo cassette on its first start (no settings file yet), and
# only then: with a settings file it starts as that file says.
# usage: check_first_start.sh BUILD_DIR
set -u
build=$1
scratch=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
[ -d "$scratch/usr/share/tovela/demo" ] || { echo "SKIP: no demo cassette in this build" >&2; exit 77; }
demo=$scratch/usr/share/tovela/demo/

# start NAME: runs the installed jukebox with a data folder of its own, without a display, a
# session bus or a sound server; its trace lines go to $scratch/NAME.trace.
start() {
  mkdir -p "$scratch/$1/home" "$scratch/$1/run"
  chmod 700 "$scratch/$1/run"
  env -i PATH="$PATH" HOME="$scratch/$1/home" XDG_CONFIG_HOME="$scratch/$1/config" \
    XDG_RUNTIME_DIR="$scratch/$1/run" QT_QPA_PLATFORM=offscreen TOVELA_TRACE=1 \
    timeout -s KILL 60 "$scratch/usr/bin/tovela" 2>"$scratch/$1.trace" &
  pid=$!
}
# wait_for NAME PATTERN: true once the trace holds a line matching PATTERN (30 s at most).
wait_for() {
  local deadline=$((SECONDS + 30))
  until grep -q -- "$2" "$scratch/$1.trace"; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
stop() {
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  local rc=$?
  pid=
  return $rc
}

fail=0
start first
wait_for first "\(playing\|not opened\) 1 " ||
  { echo "first start: no song of a cassette was started:"; cat "$scratch/first.trace"; fail=1; }
stop || { echo "first start: ended with $?"; fail=1; }
# The settings written at exit name the cassette that was open.
grep -q -- "$demo" "$scratch/first/config/tovela/Tovela.ini" 2>/dev/null ||
  { echo "first start: the demo cassette was not the one open:"; cat "$scratch/first/config/tovela/Tovela.ini"; fail=1; }

mkdir -p "$scratch/again/config/tovela"
printf '[SETUP]\r\n' >"$scratch/again/config/tovela/Tovela.ini"
start again
wait_for again "window shown" || { echo "with a settings file: no window"; cat "$scratch/again.trace"; fail=1; }
stop || { echo "with a settings file: ended with $?"; fail=1; }
if grep -q -- "$demo" "$scratch/again/config/tovela/Tovela.ini" || grep -q "playing 1 " "$scratch/again.trace"; then
  echo "with a settings file: the demo cassette was opened"
  fail=1
fi
exit $fail

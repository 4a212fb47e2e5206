#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program has an English man page that renders in the C locale without a troff warning
# (no character it cannot show) and keeps its NAME line, and a Japanese one that renders under
# UTF-8 with its name line.
# usage: check_man.sh MAN_DIR PAGE...   (MAN_DIR holds man1/PAGE.1.gz and ja/man1/PAGE.1.gz)
set -u
dir=$1
shift
if ! command -v man >/dev/null; then
  echo "SKIP: man is not installed (Debian package man-db)" >&2
  exit 77
fi
fail=0
for page in "$@"; do
  for lang in en ja; do
    case $lang in
      en) file=$dir/man1/$page.1.gz locale=C heading=NAME ;;
      ja) file=$dir/ja/man1/$page.1.gz locale=C.UTF-8 heading=名前 ;;
    esac
    [ -f "$file" ] || { echo "$file: missing"; fail=1; continue; }
    gzip -t "$file" || { echo "$file: not gzip"; fail=1; continue; }
    out=$(env -i PATH="$PATH" LANG=$locale MANWIDTH=80 timeout 20 man --warnings -l "$file" 2>"$dir/.stderr") ||
      { echo "$file: man failed"; fail=1; }
    # Japanese text has no spaces to break lines at: those warnings are expected there.
    warnings=$(grep -v "can't break line\|cannot adjust line" "$dir/.stderr")
    [ "$lang" = ja ] || warnings=$(cat "$dir/.stderr")
    [ -z "$warnings" ] || { echo "$file ($locale): $warnings"; fail=1; }
    grep -qx "$heading" <<<"$out" || { echo "$file ($locale): no $heading heading"; fail=1; }
    grep -q "^ *$page - [^ ]" <<<"$out" || { echo "$file ($locale): no name line '$page - ...'"; fail=1; }
  done
done
rm -f "$dir/.stderr"
exit $fail

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The help pages hold together: every page is UTF-8 Japanese HTML with the style sheet, every
# local link, anchor and picture it names exists, every page is reachable from index.html, and
# the copy beside the program in the build tree is the same as the source.
# usage: check_help.sh SOURCE_HELP_DIR BUILD_HELP_DIR
set -u
src=$1 built=$2
fail=0
complain() { echo "$*"; fail=1; }
cd "$src" || exit 1
[ -f index.html ] || complain "no index.html"
for page in *.html; do
  iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1 || complain "$page: not UTF-8"
  grep -q '<html lang="ja">' "$page" || complain "$page: not marked as Japanese"
  grep -q '<meta charset="utf-8">' "$page" || complain "$page: no charset"
  grep -q 'href="help.css"' "$page" || complain "$page: no style sheet"
  for ref in $(grep -o '\(href\|src\)="[^"]*"' "$page" | sed 's/^[a-z]*="\(.*\)"$/\1/'); do
    case $ref in
      http:* | https:* | mailto:*) complain "$page: links outside the help: $ref" ;;
      \#*) file=$page anchor=${ref#\#} ;;
      *\#*) file=${ref%%#*} anchor=${ref#*#} ;;
      *) file=$ref anchor= ;;
    esac
    [ -f "$file" ] || { complain "$page: $ref: no such file"; continue; }
    if [ -n "$anchor" ] && ! grep -q "id=\"$anchor\"" "$file"; then complain "$page: $ref: no such anchor"; fi
  done
done
for page in *.html; do
  [ "$page" = index.html ] || grep -q "href=\"$page\"" index.html || complain "$page: not linked from index.html"
done
if [ -d "$built" ]; then
  diff -r "$src" "$built" >/dev/null || complain "$built differs from $src"
else
  complain "$built: missing (the build copies the help pages beside the program)"
fi
exit $fail

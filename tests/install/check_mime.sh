#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cassette type is well-formed shared-mime-info XML, and a MIME database built from it
# knows *.cas as application/x-tovela-cassette with its English and Japanese comments, and the
# Recomposer sequences by their names.
# usage: check_mime.sh MIME_XML
set -u
xml=$1
if ! command -v xmllint >/dev/null; then
  echo "SKIP: xmllint is not installed (Debian package libxml2-utils)" >&2
  exit 77
fi
xmllint --noout "$xml" || exit 1
if ! command -v update-mime-database >/dev/null; then
  echo "well-formed; update-mime-database is absent (shared-mime-info), the database check is skipped"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/mime/packages"
cp "$xml" "$scratch/mime/packages/tovela.xml"
out=$(update-mime-database -V "$scratch/mime" 2>&1) || { echo "$out"; exit 1; }
if grep -qi 'warning\|error' <<<"$out"; then echo "$out"; exit 1; fi
for glob in 'application/x-tovela-cassette:\*\.cas' 'audio/x-recomposer:\*\.rcp' 'audio/x-recomposer:\*\.g36'; do
  grep -qx "50:$glob" "$scratch/mime/globs2" || { echo "no $glob"; cat "$scratch/mime/globs2"; exit 1; }
done
type=$scratch/mime/application/x-tovela-cassette.xml
grep -q '<comment>TOVELA cassette</comment>' "$type" && grep -q '<comment xml:lang="ja">' "$type" || { cat "$type"; exit 1; }

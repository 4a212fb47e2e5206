#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders every help page to a PNG, as a browser shows it, to look at the pages after editing
# them: resources/render-help.sh [OUTDIR]  (default /tmp/tovela-help-shots).
# Needs wkhtmltoimage (Debian package wkhtmltopdf) and xvfb-run (xvfb).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/tovela-help-shots}
mkdir -p "$out"
for page in "$here"/help/*.html; do
  name=$(basename "$page" .html)
  xvfb-run -a wkhtmltoimage --quiet --enable-local-file-access --width 900 "$page" "$out/$name.png" 2>/dev/null
  echo "$out/$name.png"
done

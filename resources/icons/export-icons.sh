#!/bin/sh
# SPDX-License-Identifier: MIT
# Exports the program icon's PNG sizes from its drawings. Run again after editing an SVG and
# commit the PNGs (the build does not need rsvg-convert, from the Debian package librsvg2-bin).
# The 16-pixel size has a drawing of its own on the pixel grid; every other size comes from tovela.svg.
set -eu
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 tovela-small.svg -o tovela-16.png
for size in 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tovela.svg -o "tovela-$size.png"
done
# The help pages show the icon too.
cp tovela-64.png ../help/images/tovela.png

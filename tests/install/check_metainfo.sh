#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AppStream metainfo validates offline and names the project's version as its release.
# usage: check_metainfo.sh METAINFO VERSION
set -u
file=$1 version=$2
if ! command -v appstreamcli >/dev/null; then
  echo "SKIP: appstreamcli is not installed (Debian package appstream)" >&2
  exit 77
fi
appstreamcli validate --no-net --pedantic "$file" || exit 1
grep -q "<release version=\"$version\"" "$file" || { echo "no release $version in $file"; exit 1; }

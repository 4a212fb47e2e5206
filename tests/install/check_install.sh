#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "cmake --install" into a scratch prefix puts every file in place, and nothing else.
# usage: check_install.sh BUILD_DIR SOURCE_DIR "PROGRAMS" HAS_DEMO
set -u
build=$1 source=$2 programs=$3 has_demo=$4
. "$(dirname "$0")/expected_files.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
check_tree "$scratch/usr" "$source" "$programs" "$has_demo"

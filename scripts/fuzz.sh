#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every libFuzzer target (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each: its seeds once, then SECONDS of fuzzing from them (default 20). A finding fails the run
# and leaves its input in build-fuzz (see tests/fuzz/FuzzTarget.cmake).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOVELA_FUZZ=ON -DTOVELA_FUZZ_SECONDS="$seconds" \
  -DTOVELA_BUILD_BENCH=OFF -DTOVELA_HARDENING=OFF -DTOVELA_SKIP_DIRS="app;mirusuke;install" >/dev/null
targets=$(cmake --build build-fuzz --target help | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build build-fuzz --target $targets
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$(nproc)"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A second build of everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# which also checks float-to-integer conversions), then every test on it. Any report fails.
# The sanitized code runs several times slower: each test gets four times its timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTOVELA_WERROR=ON -DTOVELA_HARDENING=OFF -DTOVELA_BUILD_BENCH=OFF \
  -DTOVELA_TEST_TIMEOUT_SCALE=4 "$@" >/dev/null
cmake --build build-san
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-san --output-on-failure -j "$(nproc)" --timeout 600 -LE fuzz

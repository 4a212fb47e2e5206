#!/usr/bin/env bash
# Sets up the machine, builds from scratch if needed, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DTOVELA_WERROR=ON
# Each test carries its own timeout; the whole run stops at 40 minutes at most.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300 --stop-time "$(date -d '+40 min' +%H:%M:%S)"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds what is not built yet (scripts/run.sh's build is reused), and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Each test carries its own timeout; the whole run stops at 40 minutes at most.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300 --stop-time "$(date -d '+40 min' +%H:%M:%S)"

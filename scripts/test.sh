#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors and runs every test
# (unit tests and end-to-end tests of the built program) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

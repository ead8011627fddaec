#!/usr/bin/env bash
# Sets up the machine and builds everything into build/ (the program is
# build/lorvex). Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DLORVEX_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"

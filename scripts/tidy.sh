#!/bin/bash
# clang-tidy over src/ with the checks of .clang-tidy (every finding is an
# error). Uses its own build directory for the compile commands.
#   scripts/tidy.sh [build-dir]     (default build-tidy)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tidy}
cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUILTAB_TESTS=OFF >/dev/null
run-clang-tidy -p "$dir" -j "$(nproc)" -quiet "$(pwd)/src/"

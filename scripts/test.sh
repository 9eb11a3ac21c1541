#!/bin/bash
# Builds quiltab and runs the whole test suite (unit, end-to-end, interop
# and fuzz-corpus replay tests).
#   scripts/test.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true

scripts/install-deps.sh
generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()  # keep the generator it was made with
# The tests on, also in a build directory that scripts/demo.sh configured
# without them.
cmake -S . -B "$build" "${generator[@]}" -DQUILTAB_TESTS=ON "$@"
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest -j "$(nproc)" --output-on-failure --timeout 600

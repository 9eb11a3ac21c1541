#!/bin/bash
# Builds quiltab and runs it on the sample table samples/people.dbf.
set -euo pipefail
cd "$(dirname "$0")/.."

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target quiltab >/dev/null

bin=$(pwd)/build/quiltab
run() {
    echo "\$ quiltab $*"
    "$bin" "$@" || true
    echo
}

cp samples/people.dbf build/people.dbf
cd build
run -version
run people.dbf /verbose /count
run people.dbf "/select:NAME;CITY;BORN"
run people.dbf "/filter:AMOUNT>100" "/select:NAME;AMOUNT"
run people.dbf /struct
run -calc:2*21

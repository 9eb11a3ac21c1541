#!/bin/bash
# Builds quiltab and runs it on the sample table samples/people.dbf.
set -euo pipefail
cd "$(dirname "$0")/.."

# The SQLite target is built with libsqlite3 (Debian: libsqlite3-dev).
if [ ! -e /usr/include/sqlite3.h ]; then
    echo "Installing libsqlite3-dev (the SQLite target is written through it)"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q </dev/null
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends libsqlite3-dev </dev/null
fi

generator=()
command -v ninja >/dev/null && [ ! -f build/CMakeCache.txt ] && generator=(-G Ninja)
# The tests need GoogleTest; the program does not.
tests=(-DQUILTAB_TESTS=ON)
if [ ! -e /usr/include/gtest/gtest.h ] && [ ! -e /usr/local/include/gtest/gtest.h ]; then
    echo "GoogleTest is not installed: building quiltab without its tests"
    tests=(-DQUILTAB_TESTS=OFF)
fi
cmake -S . -B build "${generator[@]}" "${tests[@]}"
cmake --build build -j "$(nproc)" --target quiltab
echo

bin=$(pwd)/build/quiltab
run() {
    local shown=""
    for a in "$@"; do
        case $a in *[\;\>\<\*\ \#]*) shown+=" '$a'" ;; *) shown+=" $a" ;; esac
    done
    echo "\$ quiltab$shown"
    "$bin" "$@" || true
    echo
}

cp samples/people.dbf build/people.dbf
rm -f build/people.csv
cd build
run -version
run people.dbf /count
run people.dbf /hdr /del+ "/select:NAME;CITY;BORN;AMOUNT;MEMBER"
run people.dbf "/filter:AMOUNT>100" "/select:NAME;AMOUNT"
run people.dbf /out:people.csv "/select:NAME;BORN"
echo "\$ cat people.csv"
cat people.csv
echo
run people.dbf "/filter:CITY=London" /count
run -calc:2*21

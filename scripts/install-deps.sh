#!/bin/bash
# Installs the Debian packages that building quiltab and running its whole
# test suite need (compilers, GoogleTest, and the independent dBase readers
# the interop tests compare against; strace for the kill tests, valgrind for
# CI's helgrind pass). Only missing packages are installed; the package
# lists are updated once, and only when something is missing.
set -euo pipefail

packages=(g++ cmake ninja-build googletest libgtest-dev clang clang-tidy clang-format libclang-rt-14-dev
          python3-dbf python3-dbfread libdbd-xbase-perl sqlite3 libsqlite3-dev
          strace valgrind)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q </dev/null
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# PostgreSQL 15 for the README's PostgreSQL recipe (tests/test_recipes.cpp
# starts a server of its own and skips the recipe when there is none); a
# failed install leaves that one test skipped, not the build broken.
if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    { [ ${#missing[@]} -gt 0 ] || "${sudo_cmd[@]}" apt-get update -q </dev/null; } &&
        "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends postgresql </dev/null ||
        echo "postgresql not installed: the PostgreSQL recipe test will be skipped"
fi

#!/bin/bash
# Speed of quiltab against the fastest open peers, side by side in one run.
#   bench/run.sh [records] [memos]      (default 1,000,000 and 100,000)
# Builds quiltab (Release) into build/, installs the peers from Debian
# (pgdbf, dbview, gdal-bin, hyperfine) when missing, writes the tables into
# bench/work/ and times every job with one hyperfine call. The table it
# prints gives each job's median times and quiltab's ratio to the fastest
# peer. Timings are not tests: nothing here is part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
records=${1:-1000000}
memos=${2:-100000}
runs=${RUNS:-20}

need=()
for p in pgdbf dbview gdal-bin hyperfine python3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q </dev/null
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need[@]}" </dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quiltab >/dev/null
q="$root/build/quiltab"

work="$root/bench/work"
mkdir -p "$work"
if [ ! -f "$work/stamp-$records-$memos" ]; then
    rm -f "$work"/stamp-* "$work"/*.dbf "$work"/*.fpt
    /usr/bin/python3 bench/gen_tables.py "$work" "$records" "$memos"
    touch "$work/stamp-$records-$memos"
fi
cd "$work"
cp big.dbf upd.dbf

json="$work/json"
mkdir -p "$json"
hf() {  # job name, then the commands: quiltab's first
    local name=$1
    shift
    hyperfine -N --warmup 2 --runs "$runs" --style none --export-json "$json/$name.json" "$@" >/dev/null
}
# Every job writes to standard output, which hyperfine discards, as the peers do.
hf csv "$q big.dbf /out:-.csv /s:*" "pgdbf big.dbf" "ogr2ogr -f CSV /vsistdout/ big.dbf"
hf filter "$q big.dbf /filter:AMOUNT>500 /count" \
   "sh -c 'pgdbf -C big.dbf | awk -F\"\\t\" \"\\\$3>500{n++} END{print n}\"'"
hf memo "$q memo.dbf /memo:text /out:-.csv /s:*" "pgdbf -m memo.fpt memo.dbf"
hf screen "sh -c '$q big.dbf /s:* >/dev/null'" "sh -c 'dbview big.dbf >/dev/null'"
hf update "$q upd.dbf /field:AMOUNT=AMOUNT+1 /update"
rm -f upd.dbf

/usr/bin/python3 - "$json" <<'PY'
import json, os, sys
d = sys.argv[1]
def med(name):
    r = json.load(open(os.path.join(d, name + ".json")))["results"]
    return [(x["command"], x["median"]) for x in r]
rows = [("CSV export of every record", "csv", 0.20), ("FILTER AMOUNT>500 + COUNT", "filter", 0.10),
        ("every memo with MEMO:text", "memo", 0.50), ("screen listing", "screen", 0.30)]
print("| job | quiltab | fastest peer | ratio | target |")
print("|---|---|---|---|---|")
for title, name, target in rows:
    r = med(name)
    q = r[0][1]
    peer = min(r[1:], key=lambda x: x[1])
    peer_name = peer[0].replace("sh -c '", "").split()[0]
    ok = "met" if q / peer[1] <= target else "not met"
    print(f"| {title} | {q:.3f} s | {peer_name} {peer[1]:.3f} s | {q / peer[1]:.2f} | <= {target:.2f} ({ok}) |")
u = med("update")[0][1]
c = med("csv")[0][1]
print(f"| UPDATE of one N field | {u:.3f} s | none | {u / c:.2f}x the CSV export | <= 1.5x ({'met' if u / c <= 1.5 else 'not met'}) |")
PY

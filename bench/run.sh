#!/bin/bash
# Speed of quiltab against the fastest open peers, side by side in one run.
#   bench/run.sh [records] [memos]      (default 1,000,000 and 100,000)
# Builds quiltab (Release) into build/, installs the peers from Debian
# (pgdbf, dbview, gdal-bin, hyperfine) when missing, writes the tables into
# bench/work/ and times every job with one hyperfine call, once on every
# core and once with every command of the job under `taskset -c 0`. The
# table it prints gives each job's median times, quiltab's ratio to the
# fastest peer and the goal beside it. BIG5=0 leaves out the 5,000,000-record
# ORDER job (its table takes a while to write). Timings are not tests:
# nothing here is part of the test suite.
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
    rm -f "$work"/stamp-* "$work"/*.dbf "$work"/*.fpt "$work"/big.db
    /usr/bin/python3 bench/gen_tables.py "$work" "$records" "$memos"
    touch "$work/stamp-$records-$memos"
fi
if [ "${BIG5:-1}" = 1 ] && [ ! -f "$work/big5.dbf" ]; then
    /usr/bin/python3 bench/gen_tables.py --big "$work/big5.dbf" 5000000
fi
cd "$work"
# The imported database that sqlite3 queries for the SQL= job (made once).
[ -f big.db ] || ogr2ogr -f SQLite big.db big.dbf -nln big >/dev/null
cp big.dbf upd.dbf

json="$work/json"
mkdir -p "$json"
# hf MODE NAME COMMAND...: one hyperfine run per job, quiltab's command
# first; MODE "1" runs every command of the job under taskset -c 0 (one
# core, as on a small laptop), "all" on every core.
hf() {
    local mode=$1 name=$2
    shift 2
    local cmds=()
    for c in "$@"; do
        if [ "$mode" = 1 ]; then cmds+=("taskset -c 0 $c"); else cmds+=("$c"); fi
    done
    hyperfine -N --warmup 2 --runs "$runs" --style none --export-json "$json/$name-$mode.json" "${cmds[@]}" >/dev/null 2>"$json/$name-$mode.log"
}
# Every job writes to standard output, which hyperfine discards, as the peers do.
sortpeer="sh -c 'pgdbf big.dbf | LC_ALL=C sort'"
for mode in all 1; do
    hf $mode csv "$q big.dbf /out:-.csv /s:*" "pgdbf big.dbf" "ogr2ogr -f CSV /vsistdout/ big.dbf"
    hf $mode recipe "$q big.dbf /utf8 /csvhdr /nulls /date:iso /trim:right /out:-.csv /s:*" "pgdbf big.dbf"
    hf $mode filter "$q big.dbf /filter:AMOUNT>500 /count" \
       "sh -c 'pgdbf -C big.dbf | awk -F\"\\t\" \"\\\$3>500{n++} END{print n}\"'" \
       "sqlite3 big.db 'select count(*) from big where amount>500'"
    hf $mode order "$q big.dbf /order:NAME /out:-.csv /s:*" "$sortpeer"
    hf $mode sql "$q big.dbf '/sql=SELECT NAME, AMOUNT FROM big WHERE AMOUNT>500 ORDER BY NAME'" \
       "sqlite3 big.db 'select name, amount from big where amount>500 order by name'"
    hf $mode memo "$q memo.dbf /memo:text /out:-.csv /s:*" "pgdbf -m memo.fpt memo.dbf"
    hf $mode jsonl "$q memo.dbf /memo:text /out:-.jsonl /s:*"
    # Into databases: a new SQLite file each run, the psql script of pgdbf's rows.
    rm -f q.sqlite o.sqlite
    hf $mode sqlite "sh -c '$q big.dbf /out:q.sqlite /s:*; rm -f q.sqlite'" \
       "sh -c 'ogr2ogr -f SQLite o.sqlite big.dbf -nln big; rm -f o.sqlite'"
    hf $mode pgsql "$q big.dbf /out:-.pgsql /s:*" "pgdbf big.dbf"
    hf $mode screen "sh -c '$q big.dbf /s:* >/dev/null'" "sh -c 'dbview big.dbf >/dev/null'"
    hf $mode start "$q tiny.dbf /count" "pgdbf tiny.dbf"
    hf $mode update "$q upd.dbf /field:AMOUNT=AMOUNT+1 /update"
    [ -f big5.dbf ] && hf $mode order5 "$q big5.dbf /order:NAME /out:-.csv /s:*"
done
rm -f upd.dbf

/usr/bin/python3 - "$json" "$(nproc)" <<'PY'
import json, os, sys
d, cores = sys.argv[1], sys.argv[2]
def med(name, mode):
    p = os.path.join(d, f"{name}-{mode}.json")
    if not os.path.exists(p):
        return None
    return [(x["command"].replace("taskset -c 0 ", ""), x["median"]) for x in json.load(open(p))["results"]]
def peer(r):
    best = min(r[1:], key=lambda x: x[1])
    name = best[0].replace("sh -c '", "").split()[0]
    return name, best[1]
# (title, job, goal on all cores, goal on one core); a goal of None: none set.
rows = [("CSV export of every record", "csv", 0.20, 0.25),
        ("CSV recipe (/utf8 /csvhdr /nulls /date:iso /trim:right)", "recipe", None, 0.50),
        ("FILTER AMOUNT>500 + COUNT", "filter", 0.10, None),
        ("ORDER:NAME + CSV", "order", None, 0.35),
        ("SQL= with WHERE + ORDER BY", "sql", None, 0.35),
        ("every memo with MEMO:text", "memo", 0.50, None),
        ("SQLite database of every record", "sqlite", 0.10, None),
        ("PostgreSQL script of every record", "pgsql", 1.00, None),
        ("screen listing", "screen", 0.30, None),
        ("/count of a 3-record table (start-up)", "start", None, 1.10)]
def verdict(ratio, goal):
    return "" if goal is None else f"<= {goal:.2f} ({'met' if ratio <= goal else 'not met'})"
print(f"Machine: {cores} cores. Medians of hyperfine runs; ratio = quiltab / fastest peer.")
print()
print("| job | quiltab | fastest peer | ratio | goal | quiltab, 1 core | peer, 1 core | ratio, 1 core | goal, 1 core |")
print("|---|---|---|---|---|---|---|---|---|")
for title, name, goal, goal1 in rows:
    cells = []
    for mode, g in (("all", goal), ("1", goal1)):
        r = med(name, mode)
        q = r[0][1]
        pn, pt = peer(r)
        cells += [f"{q:.3f} s", f"{pn} {pt:.3f} s", f"{q / pt:.2f}", verdict(q / pt, g)]
    print(f"| {title} | " + " | ".join(cells) + " |")
# Jobs measured against quiltab's own jobs.
def own(title, name, base, goal, note):
    cells = []
    for mode in ("all", "1"):
        a, b = med(name, mode), med(base, mode)
        if a is None or b is None:
            cells += ["-", "-", "-", ""]
            continue
        ratio = a[0][1] / b[0][1]
        if name == "order5":
            ratio /= 5  # per record: 5,000,000 records against 1,000,000
        cells += [f"{a[0][1]:.3f} s", note, f"{ratio:.2f}", verdict(ratio, goal) if mode == "1" else ""]
    print(f"| {title} | " + " | ".join(cells) + " |")
own("JSON Lines of every memo", "jsonl", "memo", 1.5, "x the memo CSV")
own("UPDATE of one N field", "update", "csv", 1.5, "x the CSV export")
own("ORDER:NAME + CSV, 5M records", "order5", "order", 1.3, "per record x 1M")
PY

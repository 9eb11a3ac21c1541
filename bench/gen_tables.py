#!/usr/bin/env python3
"""Writes the benchmark tables, deterministically:

  big.dbf    dBase III, N records of 60 bytes
             NAME C(20), CITY C(15), AMOUNT N(10,2), BORN D, MEMBER L, QTY N(5)
  memo.dbf   FoxPro (0xF5) with memo.fpt, M records: ID N(7), NOTE M(10),
             each record with a memo of 50 to 500 bytes (block size 64)

  tiny.dbf   the first 3 records of big.dbf's layout (start-up cost)

usage: gen_tables.py DIR [N [M]]
       gen_tables.py --big PATH N     (only a big.dbf-style table of N records)
"""
import os
import struct
import sys

FIRST = [b"Ada", b"Blaise", b"Charles", b"Dorothy", b"Edsger", b"Grace", b"Alan", b"Barbara",
         b"Donald", b"Frances", b"John", b"Margaret", b"Niklaus", b"Radia", b"Ken", b"Sophie"]
LAST = [b"Lovelace", b"Pascal", b"Babbage", b"Hodgkin", b"Dijkstra", b"Hopper", b"Turing",
        b"Liskov", b"Knuth", b"Allen", b"Backus", b"Hamilton", b"Wirth", b"Perlman"]
CITIES = [b"London", b"Paris", b"Leeds", b"Rotterdam", b"New York", b"Zurich", b"Oslo", b"Berlin",
          b"Madrid", b"Vienna", b"Prague", b"Lisbon", b"Dublin"]


def lcg(seed):
    x = seed
    while True:
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        yield x >> 33


def header(version, count, fields, rl):
    hl = 32 + 32 * len(fields) + 1
    h = bytes([version, 124, 1, 2]) + struct.pack("<IHH", count, hl, rl) + bytes(20)
    for name, typ, length, dec in fields:
        h += name.ljust(11, b"\0") + typ + bytes(4) + bytes([length, dec]) + bytes(14)
    return h + b"\r"


def big(path, n):
    fields = [(b"NAME", b"C", 20, 0), (b"CITY", b"C", 15, 0), (b"AMOUNT", b"N", 10, 2),
              (b"BORN", b"D", 8, 0), (b"MEMBER", b"L", 1, 0), (b"QTY", b"N", 5, 0)]
    r = lcg(1)
    with open(path, "wb") as f:
        f.write(header(0x03, n, fields, 60))
        buf = []
        for i in range(n):
            name = FIRST[next(r) % len(FIRST)] + b" " + LAST[next(r) % len(LAST)]
            amount = next(r) % 100000000 / 100.0
            born = b"%04d%02d%02d" % (1930 + next(r) % 80, 1 + next(r) % 12, 1 + next(r) % 28)
            rec = (b"*" if i % 50 == 0 else b" ") + name.ljust(20)[:20] + CITIES[next(r) % len(CITIES)].ljust(15) + \
                (b"%10.2f" % amount) + born + (b"T" if next(r) % 2 else b"F") + (b"%5d" % (next(r) % 100000))
            buf.append(rec)
            if len(buf) == 10000:
                f.write(b"".join(buf))
                buf = []
        f.write(b"".join(buf) + b"\x1a")


def memo(dbf_path, fpt_path, m):
    bs = 64
    fields = [(b"ID", b"N", 7, 0), (b"NOTE", b"M", 10, 0)]
    r = lcg(2)
    words = [w.lower() for w in FIRST + LAST + CITIES]
    with open(dbf_path, "wb") as f, open(fpt_path, "wb") as g:
        f.write(header(0xF5, m, fields, 18))
        block = 512 // bs
        g.write(bytes(512))
        recs = []
        for i in range(m):
            size = 50 + next(r) % 451
            text = b""
            while len(text) < size:
                text += words[next(r) % len(words)] + b" "
            text = text[:size]
            data = struct.pack(">II", 1, len(text)) + text
            data += bytes(-len(data) % bs)
            g.write(data)
            recs.append(b" " + b"%7d" % i + b"%10d" % block)
            block += len(data) // bs
        f.write(b"".join(recs) + b"\x1a")
        g.seek(0)
        g.write(struct.pack(">I", block) + bytes(2) + struct.pack(">H", bs))


def main():
    if sys.argv[1] == "--big":
        big(sys.argv[2], int(sys.argv[3]))
        return
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    m = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    os.makedirs(out, exist_ok=True)
    big(os.path.join(out, "big.dbf"), n)
    memo(os.path.join(out, "memo.dbf"), os.path.join(out, "memo.fpt"), m)
    big(os.path.join(out, "tiny.dbf"), 3)


main()

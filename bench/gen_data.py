#!/usr/bin/env python3
"""Deterministic data sets for the export benchmark.

Writes, for every data set asked for, a CSV file that PostgreSQL loads with COPY
(<dir>/<set>.csv, empty unquoted field = NULL) and a table of the same name in one
SQLite file (<dir>/bench.sqlite). Same seed, same rows, whatever the machine.

Data sets:
  bench   1,000,000 rows x 10 columns of mixed types, ~10 % NULLs in the last column
  narrow  1,000,000 rows x 2 integers
  wide      200,000 rows x 5 varchar(200)

Values hold letters, digits and blanks only, so every exported row is one line in
every tool's output and line counts compare rows.
"""
import argparse
import csv
import datetime
import os
import random
import sqlite3
import sys

SEED = 20261215

# Column definitions shared by both databases; types as the issue lists them.
TABLES = {
    "bench": {
        "rows": 1_000_000,
        "columns": [
            ("id", "integer primary key"),
            ("n", "integer"),
            ("d", "double precision"),
            ("amount", "numeric(12,2)"),
            ("name", "varchar(40)"),
            ("code", "varchar(20)"),
            ("ts", "timestamp"),
            ("flag", "boolean"),
            ("tag", "char(8)"),
            ("note", "varchar(100)"),
        ],
    },
    "narrow": {
        "rows": 1_000_000,
        "columns": [("id", "integer primary key"), ("v", "integer")],
    },
    "wide": {
        "rows": 200_000,
        "columns": [(f"c{i}", "varchar(200)") for i in range(1, 6)],
    },
}

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789     "
UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


class Source:
    """Random values drawn from one seeded generator; strings are slices of a fixed pool."""

    def __init__(self, seed):
        self.rnd = random.Random(seed)
        rnd = self.rnd
        self.pool = "".join(rnd.choice(ALPHABET) for _ in range(1 << 20))
        self.upper = "".join(rnd.choice(UPPER) for _ in range(1 << 16))
        self.epoch = datetime.datetime(2000, 1, 1)

    def text(self, lo, hi):
        n = self.rnd.randint(lo, hi)
        at = self.rnd.randrange(len(self.pool) - n)
        # no leading/trailing blank: char() padding and trimming would blur comparisons
        return "x" + self.pool[at:at + n - 2] + "x" if n >= 2 else "x" * n

    def rows_bench(self, count):
        rnd = self.rnd
        for i in range(1, count + 1):
            seconds = rnd.randrange(25 * 365 * 86400)
            ts = self.epoch + datetime.timedelta(seconds=seconds)
            at = rnd.randrange(len(self.upper) - 8)
            yield (
                i,
                rnd.randint(-2**31, 2**31 - 1),
                repr(rnd.uniform(-1e6, 1e6)),
                "%.2f" % (rnd.randint(-10**10 + 1, 10**10 - 1) / 100),
                self.text(5, 40),
                "C%d" % rnd.randrange(10**rnd.randint(2, 18)),
                ts.strftime("%Y-%m-%d %H:%M:%S") + ".%03d" % rnd.randrange(1000),
                rnd.randrange(2),
                self.upper[at:at + 8],
                None if rnd.random() < 0.1 else self.text(1, 100),
            )

    def rows_narrow(self, count):
        rnd = self.rnd
        for i in range(1, count + 1):
            yield (i, rnd.randint(-2**31, 2**31 - 1))

    def rows_wide(self, count):
        for _ in range(count):
            yield tuple(self.text(120, 200) for _ in range(5))


def create_sql(name):
    cols = ", ".join(f"{c} {t}" for c, t in TABLES[name]["columns"])
    return f"create table {name} ({cols})"


def generate(out_dir, sets, scale):
    os.makedirs(out_dir, exist_ok=True)
    db_path = os.path.join(out_dir, "bench.sqlite")
    tmp_db = db_path + ".tmp"
    if os.path.exists(tmp_db):
        os.remove(tmp_db)
    db = sqlite3.connect(tmp_db, isolation_level=None)
    db.execute("pragma journal_mode=off")
    db.execute("pragma synchronous=off")
    for name in sets:
        rows = max(1, int(TABLES[name]["rows"] * scale))
        src = Source(SEED + sum(map(ord, name)))
        make = getattr(src, "rows_" + name)
        ncols = len(TABLES[name]["columns"])
        marks = ",".join("?" * ncols)
        db.execute(create_sql(name))
        db.execute("begin")
        csv_path = os.path.join(out_dir, name + ".csv")
        with open(csv_path, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            batch = []
            for row in make(rows):
                batch.append(row)
                if len(batch) == 50_000:
                    w.writerows(batch)
                    db.executemany(f"insert into {name} values ({marks})", batch)
                    batch.clear()
            w.writerows(batch)
            db.executemany(f"insert into {name} values ({marks})", batch)
        db.execute("commit")
        print(f"generated {name}: {rows} rows", file=sys.stderr)
    db.close()
    os.replace(tmp_db, db_path)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out_dir")
    p.add_argument("--sets", default="bench,narrow,wide")
    p.add_argument("--scale", type=float, default=1.0,
                   help="fraction of the listed row counts (for quick trials)")
    p.add_argument("--print-ddl", action="store_true",
                   help="print the create statements and exit")
    a = p.parse_args()
    sets = [s for s in a.sets.split(",") if s]
    for s in sets:
        if s not in TABLES:
            p.error(f"unknown data set {s!r} (known: {', '.join(TABLES)})")
    if a.print_ddl:
        for s in sets:
            print(create_sql(s) + ";")
        return
    generate(a.out_dir, sets, a.scale)


if __name__ == "__main__":
    main()

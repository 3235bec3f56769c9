#!/usr/bin/env python3
"""Prints the SQL that loads the sample shop database (data/make_sample_db.py) into
PostgreSQL, MariaDB or Firebird: the four tables with the types of each server, then
their rows as INSERT statements, so the examples that read a "shop" database from a
server have the same rows as the SQLite sample.

usage: load_sample_shop.py postgres|mariadb|firebird SAMPLE.db | psql / mariadb / isql-fb
"""

import sqlite3
import sys

# Column types of each server; the SQLite sample's declared types are the key.
TYPES = {
    "postgres": {"DATE": "DATE", "TIMESTAMP": "TIMESTAMP(3)", "BOOLEAN": "BOOLEAN", "DOUBLE": "DOUBLE PRECISION",
                 "TEXT": "TEXT", "BLOB": "BYTEA", "TIME": "TIME", "REAL": "REAL", "SMALLINT": "SMALLINT"},
    "mariadb": {"DATE": "DATE", "TIMESTAMP": "DATETIME(3)", "BOOLEAN": "BOOLEAN", "DOUBLE": "DOUBLE",
                "TEXT": "TEXT", "BLOB": "BLOB", "TIME": "TIME", "REAL": "FLOAT", "SMALLINT": "SMALLINT"},
    "firebird": {"DATE": "DATE", "TIMESTAMP": "TIMESTAMP", "BOOLEAN": "BOOLEAN", "DOUBLE": "DOUBLE PRECISION",
                 "TEXT": "BLOB SUB_TYPE TEXT", "BLOB": "BLOB", "TIME": "TIME", "REAL": "FLOAT",
                 "SMALLINT": "SMALLINT"},
}
TABLES = ["customers", "products", "orders", "order_items"]


def column_type(dialect, declared):
    base = declared.split("(")[0].upper()
    if base in ("VARCHAR", "CHAR", "NUMERIC", "INTEGER"):
        return declared.upper()
    return TYPES[dialect][base]


def literal(dialect, value, declared):
    if value is None:
        return "NULL"
    base = declared.split("(")[0].upper()
    if base == "BOOLEAN":
        return "TRUE" if value else "FALSE"
    if isinstance(value, bytes):
        hexed = value.hex()
        return {"postgres": f"'\\x{hexed}'::bytea", "mariadb": f"X'{hexed}'", "firebird": f"x'{hexed}'"}[dialect]
    if isinstance(value, (int, float)):
        return repr(value)
    text = value.replace("'", "''")
    if dialect == "mariadb":
        text = text.replace("\\", "\\\\")
    return f"'{text}'"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TYPES:
        sys.exit(__doc__)
    dialect, path = sys.argv[1], sys.argv[2]
    con = sqlite3.connect(path)
    out = sys.stdout
    if dialect == "firebird":
        out.write("SET NAMES UTF8;\n")
    for table in TABLES:
        columns = con.execute(f"PRAGMA table_info({table})").fetchall()
        keys = [c[1] for c in sorted((c for c in columns if c[5]), key=lambda c: c[5])]
        parts = [f"{c[1]} {column_type(dialect, c[2])}{' NOT NULL' if c[3] or c[1] in keys else ''}"
                 for c in columns]
        parts.append(f"PRIMARY KEY ({', '.join(keys)})")
        out.write(f"CREATE TABLE {table} ({', '.join(parts)});\n")
        names = ", ".join(c[1] for c in columns)
        declared = [c[2] for c in columns]
        rows = con.execute(f"SELECT {names} FROM {table} ORDER BY {', '.join(keys)}")
        if dialect == "firebird":
            for row in rows:
                values = ", ".join(literal(dialect, v, d) for v, d in zip(row, declared))
                out.write(f"INSERT INTO {table} ({names}) VALUES ({values});\n")
            out.write("COMMIT;\n")
            continue
        batch = []
        for row in rows:
            batch.append("(" + ", ".join(literal(dialect, v, d) for v, d in zip(row, declared)) + ")")
            if len(batch) == 500:
                out.write(f"INSERT INTO {table} ({names}) VALUES {', '.join(batch)};\n")
                batch = []
        if batch:
            out.write(f"INSERT INTO {table} ({names}) VALUES {', '.join(batch)};\n")


if __name__ == "__main__":
    main()

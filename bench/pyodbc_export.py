#!/usr/bin/env python3
"""Peer for the export benchmark: the usual pyodbc export, fetchmany + csv.writer.

usage: pyodbc_export.py CONNECTION_STRING STATEMENT OUTPUT_FILE
prints the number of rows written.
"""
import csv
import sys

import pyodbc


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: pyodbc_export.py CONNECTION_STRING STATEMENT OUTPUT_FILE")
    conn_str, sql, out_path = sys.argv[1:]
    conn = pyodbc.connect(conn_str, autocommit=True)
    # All text as 8-bit UTF-8 (pyodbc's setting for drivers without wide-character
    # data): psqlODBC's ANSI build refuses SQL_C_WCHAR, which pyodbc otherwise asks for
    # some types (numeric, for one).
    conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
    conn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
    cur = conn.cursor()
    cur.execute(sql)
    rows = 0
    with open(out_path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        while True:
            batch = cur.fetchmany(1000)
            if not batch:
                break
            w.writerows(batch)
            rows += len(batch)
    cur.close()
    conn.close()
    print(rows)


if __name__ == "__main__":
    main()

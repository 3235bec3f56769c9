#!/usr/bin/env python3
"""Parquet export benchmark: quillon's Parquet against its CSV, and against DuckDB.

On the 1,000,000 x 10 `bench` table of gen_data.py (in SQLite, read through the SQLite
ODBC driver with StepAPI=1), each run measures under GNU time:

  quillon csv              the classic CSV export of the table
  quillon parquet CODEC    FORMAT=parquet, COMPRESSION=zstd (default) or snappy
  duckdb csv CODEC         DuckDB (@duckdb/node-api) COPY (SELECT * FROM read_csv(...)) TO
                           a Parquet file, from the CSV the table was loaded from (the same
                           rows; NULLs as empty fields), columns typed as quillon types them
  duckdb memory CODEC      the same CSV loaded into a DuckDB table first (not timed), then
                           COPY table TO a Parquet file: DuckDB's writer alone
  duckdb idle              node with DuckDB loaded, one trivial query: the base memory of
                           every duckdb row

quillon's seconds are the whole process (connect, read through the driver, write);
DuckDB's are the COPY statement alone (no node or library start), with DuckDB limited to
THREADS threads (1 by default: quillon writes on one core). Peak RSS is the process's
(node's heap and DuckDB's library included). Every output is checked for its row count.

Usage: bench/parquet_export.py [--runs N] [--threads 1,4] [--quillon PATH] [--work DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROWS = 1_000_000
DUCKDB_PACKAGE = "@duckdb/node-api@1.5.6-r.1"


def sqlite_driver():
    for lib in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"):
        path = os.path.join(lib, "libsqlite3odbc.so")
        if os.path.exists(path):
            return path
    sys.exit("libsqlite3odbc.so not found: install libsqliteodbc")


def prepare(work):
    data = os.path.join(work, "data")
    if not (os.path.exists(os.path.join(data, "bench.sqlite")) and os.path.exists(os.path.join(data, "bench.csv"))):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_data.py"), data, "--sets", "bench"], check=True)
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write(f"[SQLite3]\nDriver={sqlite_driver()}\n")
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write(f"[bench_sqlite]\nDriver=SQLite3\nDatabase={data}/bench.sqlite\nStepAPI=1\n")
    npm = os.path.join(work, "npm")
    if not os.path.exists(os.path.join(npm, "node_modules", "@duckdb", "node-api", "package.json")):
        subprocess.run(["npm", "install", "--no-save", "--no-audit", "--no-fund", "--prefix", npm, DUCKDB_PACKAGE],
                       check=True)
    return data, os.path.join(npm, "node_modules")


def measure(cmd, env, timing):
    """(wall seconds, peak RSS in MB, stdout) of one run under GNU time."""
    started = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timing, *cmd], env=env, capture_output=True, text=True)
    wall = time.perf_counter() - started
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}):\n{proc.stdout}{proc.stderr}")
    with open(timing) as f:
        peak_kb = int(f.read().split()[-1])
    return wall, peak_kb / 1024, proc.stdout


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--threads", default="1", help="DuckDB thread counts to measure, comma-separated")
    p.add_argument("--quillon", default=os.path.join(ROOT, "build", "release", "app", "quillon"))
    p.add_argument("--work", default=os.path.join(ROOT, "build", "bench-parquet"))
    a = p.parse_args()
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    data, node_path = prepare(work)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    csv_in = os.path.join(data, "bench.csv")
    env = dict(os.environ, ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"), NODE_PATH=node_path)
    script = os.path.join(HERE, "duckdb_parquet.mjs")

    jobs = []  # (label, command, output file or None, timed by the tool itself)

    def quillon(label, items, name):
        file = os.path.join(out, name)
        jobs.append((label, [a.quillon, f"DSN=bench_sqlite;TABLE=bench;FILE={file};{items}"], file, False))

    quillon("quillon csv", "", "quillon.csv")
    for codec in ("zstd", "snappy"):
        quillon(f"quillon parquet {codec}", f"COMPRESSION={codec}", f"quillon_{codec}.parquet")
    for threads in a.threads.split(","):
        for mode in ("csv", "memory"):
            for codec in ("zstd", "snappy"):
                file = os.path.join(out, f"duckdb_{mode}_{codec}_{threads}.parquet")
                jobs.append((f"duckdb {mode} {codec} ({threads} thread{'s' if threads != '1' else ''})",
                             ["node", script, mode, csv_in, file, codec, threads], file, True))
    jobs.append(("duckdb idle (node + library)", ["node", script, "idle", "-", "-", "-", "1"], None, True))

    results = {label: [] for label, *_ in jobs}
    timing = os.path.join(work, "time.txt")
    for run in range(a.runs):
        # Round robin, so that drift in the machine's load spreads over every tool.
        for label, cmd, file, self_timed in jobs:
            if file and os.path.exists(file):
                os.remove(file)
            wall, peak, stdout = measure(cmd, env, timing)
            seconds = wall
            if self_timed:
                seconds = float(stdout.strip().split("seconds=")[-1])
            results[label].append((seconds, peak))
            print(f"run {run + 1}: {label}: {seconds:.2f} s, {peak:.0f} MB", file=sys.stderr)

    # The outputs hold every row.
    for label, cmd, file, _ in jobs:
        if file is None:
            continue
        if file.endswith(".csv"):
            with open(file, "rb") as f:
                rows = sum(1 for _ in f)
        else:
            rows = int(subprocess.run(["node", script, "count", file], env=env, capture_output=True, text=True,
                                      check=True).stdout)
        if rows != ROWS:
            sys.exit(f"{label}: {file} holds {rows} rows, not {ROWS}")

    print(f"{os.cpu_count()} cores, load average before the report: {os.getloadavg()[0]:.1f}; "
          f"{a.runs} runs each\n")
    print("| tool | median s | min s | rows/s (median) | file MB | peak RSS MB (median) |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, cmd, file, _ in jobs:
        secs = [s for s, _ in results[label]]
        peaks = [m for _, m in results[label]]
        median = statistics.median(secs)
        size = f"{os.path.getsize(file) / 1e6:.1f}" if file else ""
        rate = f"{ROWS / median / 1e6:.2f} M" if file and median > 0 else ""
        print(f"| {label} | {median:.2f} | {min(secs):.2f} | {rate} | {size} | {statistics.median(peaks):.0f} |")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()

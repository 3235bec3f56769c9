#!/usr/bin/env python3
"""Runs the export benchmark once the data and data sources exist (scripts/bench sets
them up): every tool on every data set and database, several timed runs each, output
checked by line count, then one table of medians, rows/s, peak memory and quillon's
ratio to each tool, printed and saved as Markdown in the work directory."""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_data  # noqa: E402  (row counts of the data sets)

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"

DSN = {"sqlite": "bench_sqlite", "postgres": "bench_pg", "postgres-nostream": "bench_pg_all"}
TOOL_ORDER = ["quillon", "candidate", "quillon-odbc", "quillon-native", "raw", "raw-count", "fetch-text", "fetch-typed", "isql",
              "pyodbc", "native"]
QUILLONS = ("quillon", "candidate")  # the binary measured, and optionally a changed one
TOOL_LABEL = {
    "quillon": "quillon",
    "candidate": "quillon candidate",
    "quillon-native": None,  # named per database below
    "quillon-odbc": "quillon FASTPATH=0",
    "raw": "raw block fetch",
    "raw-count": "raw + count",
    "fetch-text": "driver only, text",
    "fetch-typed": "driver only, typed",
    "isql": "isql",
    "pyodbc": "pyodbc",
    "native": None,  # named per database below
}


class Job:
    """One tool on one table of one database: its command and the lines it must write."""

    def __init__(self, tool, db, table, rows, args, parts=None):
        self.tool, self.db, self.table, self.rows, self.parts = tool, db, table, rows, parts
        suffix = f".parts{parts}" if parts else ""
        self.out = os.path.join(args.work, "out", f"{table}.{db}.{tool}{suffix}.csv")
        # The parallel runs write 5,000,000-row files: each is removed once counted.
        self.keep_output = parts is None
        self.stdin = None
        self.stdout_to_file = False
        self.expected_lines = rows
        dsn = DSN[db]
        user = "bench" if db.startswith("postgres") else ""
        pw = os.environ.get("BENCH_PG_PASSWORD", "") if user else ""
        odbc_conn = f"DSN={dsn}" + (f";UID={user};PWD={pw}" if user else "")
        sql = f"select * from {table}"
        data = args.data or os.path.join(args.work, "data")
        # PARTS=1 is the default: left out, so the run is the same with or without the
        # parallel engine.
        split = f"PARTS={parts};" if parts and parts > 1 else ""
        if split and args.split == "ranges":
            split += f'"PARTITIONS={id_ranges(rows, parts)}";'
        if tool in QUILLONS:
            item = f"DSN={dsn};" + (f"USER={user};PASSWORD={pw};" if user else "")
            binary = args.quillon if tool == "quillon" else args.candidate
            self.cmd = [binary, f"{item}{split}TABLE={table};FILE={self.out}"]
        elif tool == "quillon-odbc":
            # the DSN export through the driver, never its native client
            item = f"DSN={dsn};" + (f"USER={user};PASSWORD={pw};" if user else "")
            self.cmd = [args.quillon, f"{item}{split}FASTPATH=0;TABLE={table};FILE={self.out}"]
        elif tool == "quillon-native":
            # the same export through the database's own client library (KIND=...)
            if db == "sqlite":
                source = f"KIND=SqLite;DataBase={os.path.join(data, 'bench.sqlite')};"
            elif db == "postgres":
                source = (f"KIND=PostgreSQL;Server=127.0.0.1;Port={args.pg_port};DataBase=bench;"
                          f"USER={user};PASSWORD={pw};")
            else:
                raise ValueError(f"no {tool} for {db}")
            self.cmd = [args.quillon, f"{source}{split}TABLE={table};FILE={self.out}"]
        elif tool in ("raw", "raw-count"):
            count = ["--count", table] if tool == "raw-count" else []
            self.cmd = [args.raw, *count, odbc_conn, sql, self.out]
        elif tool in ("fetch-text", "fetch-typed"):
            # the driver's share: every row fetched, nothing written; the row count it
            # prints is checked instead of lines
            typed = ["--typed"] if tool == "fetch-typed" else []
            self.cmd = [args.raw, "--fetch-only", *typed, odbc_conn, sql, self.out]
            self.expected_lines = 0
        elif tool == "isql":
            # -b batch, -d, delimiter, -q quote text, -c a first line of column names
            self.cmd = ["isql", "-b", "-d,", "-q", "-c", dsn] + ([user, pw] if user else [])
            self.stdin = sql + "\n"
            self.stdout_to_file = True
            self.expected_lines = rows + 1
        elif tool == "pyodbc":
            self.cmd = [PY, os.path.join(HERE, "pyodbc_export.py"), odbc_conn, sql, self.out]
        elif tool == "native" and db == "sqlite":
            self.cmd = ["sqlite3", "-csv", os.path.join(data, "bench.sqlite"), sql]
            self.stdout_to_file = True
        elif tool == "native" and db == "postgres":
            self.cmd = ["psql", "-X", "-q", "-h", "127.0.0.1", "-p", str(args.pg_port), "-U", user,
                        "-d", "bench", "-c", f"\\copy ({sql}) to stdout csv"]
            self.stdout_to_file = True
        else:
            raise ValueError(f"no {tool} for {db}")
        if tool == "quillon-native":
            self.label = {"sqlite": "quillon KIND=SQLite", "postgres": "quillon KIND=PostgreSQL"}[db]
        else:
            self.label = TOOL_LABEL[tool] or {"sqlite": "sqlite3 -csv",
                                              "postgres": "psql \\copy"}[db]
        if parts:
            self.label += f" PARTS={parts}"
        self.times, self.cpu, self.rss_kb, self.failures = [], [], [], []
        self.lines = None

    def run_once(self):
        timing = os.path.join(os.path.dirname(self.out), "time.txt")
        if os.path.exists(self.out):
            os.remove(self.out)
        printed = self.out + ".stdout"
        stdout = open(self.out if self.stdout_to_file else printed, "wb")
        err_path = self.out + ".err"
        with open(err_path, "wb") as err:
            t0 = time.perf_counter()
            proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", timing, *self.cmd],
                                  input=self.stdin.encode() if self.stdin else None,
                                  stdout=stdout, stderr=err)
            wall = time.perf_counter() - t0
        stdout.close()
        with open(timing) as f:
            fields = f.read().strip().splitlines()[-1].split()
        rss, cpu = int(fields[0]), float(fields[1]) + float(fields[2])
        lines = count_lines(self.out) if os.path.exists(self.out) else -1
        if not self.keep_output and os.path.exists(self.out):
            os.remove(self.out)
        problem = None
        if proc.returncode != 0:
            problem = f"exit code {proc.returncode}: {tail(err_path)}"
        elif self.tool.startswith("fetch-") and tail(printed) != str(self.rows):
            problem = f"fetched {tail(printed)} rows, expected {self.rows}"
        elif lines != self.expected_lines:
            problem = f"{lines} lines, expected {self.expected_lines}"
            if self.tool in QUILLONS:
                problem += f" ({tail(err_path)})"
        if problem:
            self.failures.append(problem)
        else:
            self.times.append(wall)
            self.cpu.append(cpu)
            self.rss_kb.append(rss)
        self.lines = lines
        return wall, rss, problem


def id_ranges(rows, parts):
    """PARTITIONS predicates over the dense key id = 1..rows: equal ranges, the first and
    the last open, so together they take every row once."""
    bounds = [1 + rows * k // parts for k in range(1, parts)]
    preds = [f"id < {bounds[0]}"]
    preds += [f"id >= {a} and id < {b}" for a, b in zip(bounds, bounds[1:])]
    preds.append(f"id >= {bounds[-1]}")
    return "|".join(preds)


def count_lines(path):
    n = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block:
                return n
            n += block.count(b"\n")


def tail(path, limit=300):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace").strip()
    except OSError:
        return ""
    return text[-limit:].replace("\n", " | ")


def fmt_rate(r):
    return f"{r / 1e6:.2f} M" if r >= 1e6 else f"{r / 1e3:.0f} k"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--sets", default="bench,narrow,wide")
    p.add_argument("--dbs", default="sqlite,postgres,postgres-nostream")
    p.add_argument("--tools", default=",".join(TOOL_ORDER))
    p.add_argument("--quillon", default="")
    p.add_argument("--candidate", default="",
                   help="a second quillon binary (a proposed change), measured beside the first")
    p.add_argument("--raw", required=True)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--pg-port", type=int, default=0)
    p.add_argument("--fetch", default="")
    p.add_argument("--data", default="", help="the data folder (default WORK/data)")
    p.add_argument("--parts", default="",
                   help="PARTS values to run quillon with, e.g. 1,2,4,8: the parallel export")
    p.add_argument("--split", choices=("auto", "ranges"), default="auto",
                   help="auto: quillon splits the table itself; ranges: PARTITIONS of equal id ranges")
    args = p.parse_args()
    parts = [int(x) for x in args.parts.split(",")] if args.parts else []

    tools = [t for t in TOOL_ORDER if t in args.tools.split(",")]
    if "quillon" in tools and not args.quillon:
        tools.remove("quillon")
    if args.candidate and "candidate" not in tools:
        tools.insert(tools.index("quillon") + 1 if "quillon" in tools else 0, "candidate")
    if "quillon-odbc" in tools and not args.quillon:
        tools.remove("quillon-odbc")
    if "candidate" in tools and not args.candidate:
        tools.remove("candidate")
    jobs = []
    for table in args.sets.split(","):
        rows = max(1, int(gen_data.TABLES[table]["rows"] * args.scale))
        for db in args.dbs.split(","):
            for tool in tools:
                # without streaming only the ODBC tools that show the driver's cost
                if db == "postgres-nostream" and tool not in ("quillon", "candidate", "raw", "isql",
                                                              "fetch-text"):
                    continue
                if parts and (tool in QUILLONS or tool == "quillon-native"):
                    jobs.extend(Job(tool, db, table, rows, args, n) for n in parts)
                    continue
                jobs.append(Job(tool, db, table, rows, args))

    # Runs go round the whole list, so drift in the machine's load spreads over all tools.
    for r in range(1, args.runs + 1):
        for j in jobs:
            wall, rss, problem = j.run_once()
            state = f"FAILED: {problem}" if problem else ""
            print(f"run {r}/{args.runs} {j.table:6} {j.db:17} {j.label:18} "
                  f"{wall:7.2f} s {rss / 1024:7.1f} MB {state}", flush=True)

    # quillon's output must have as many lines as the raw program's, run for run
    for j in jobs:
        if j.tool not in QUILLONS:
            continue
        raw = next((k for k in jobs if k.tool == "raw" and k.db == j.db and k.table == j.table),
                   None)
        if raw and raw.lines is not None and j.lines != raw.lines:
            j.failures.append(f"{j.lines} lines, raw program {raw.lines}")

    if parts:
        report_parts(jobs, args)
    else:
        report(jobs, args)


def report_parts(jobs, args):
    """The parallel runs: each PARTS value against PARTS=1 of the same tool and against the
    database's own export tool, with the peak memory per part."""
    head = ["data set", "database", "tool", "median s", "min s", "max s", "cpu s", "rows/s", "peak MB",
            "MB / part", "x PARTS=1", "x native tool"]
    med = {(j.table, j.db, j.tool, j.parts): statistics.median(j.times) for j in jobs if j.times}
    cpu = {(j.table, j.db, j.tool, j.parts): statistics.median(j.cpu) for j in jobs if j.times}
    rows, verdicts = [], []
    for j in jobs:
        # the reasons are in the verdicts below
        note = f" ({len(j.failures)} failed)" if j.failures else ""
        if not j.times:
            rows.append([j.table, j.db, j.label + note] + ["-"] * (len(head) - 3))
            continue
        m = statistics.median(j.times)
        peak = max(j.rss_kb) / 1024
        one = med.get((j.table, j.db, j.tool, 1)) if j.parts else None
        native = med.get((j.table, j.db, "native", None))
        rows.append([j.table, j.db, j.label + note, f"{m:.2f}", f"{min(j.times):.2f}", f"{max(j.times):.2f}",
                     f"{statistics.median(j.cpu):.2f}", fmt_rate(j.rows / m), f"{peak:.1f}",
                     f"{peak / j.parts:.1f}" if j.parts else "", f"{one / m:.2f}" if one else "",
                     f"{native / m:.2f}" if native and j.tool != "native" else ""])
    for j in jobs:
        if not j.parts:
            continue
        name = f"{j.table}/{j.db} {j.label}"
        if j.failures:
            verdicts.append(f"- {name}: MISSED output check: {j.failures[0]}")
        if not j.times:
            continue
        key = (j.table, j.db, j.tool)
        m = med[(*key, j.parts)]
        checks = []
        peak = max(j.rss_kb) / 1024
        checks.append(f"{'ok' if peak / j.parts < 64 else 'MISSED'} {peak / j.parts:.1f} MB per part < 64 MB")
        one = med.get((*key, 1))
        if j.parts == 4 and one:
            checks.append(f"{'ok' if one / m >= 3 else 'MISSED'} {one / m:.2f}x PARTS=1 >= 3")
        psql = med.get((j.table, "postgres", "native", None))
        if j.tool == "quillon-native" and j.db == "postgres" and psql:
            if j.parts == 4:
                checks.append(f"{'ok' if psql / m >= 3 else 'MISSED'} {psql / m:.2f}x psql \\copy >= 3")
            if j.parts == 1:
                c, pc = cpu[(*key, 1)], cpu[(j.table, "postgres", "native", None)]
                ratio = c / pc if pc > 0 else float("inf")
                checks.append(f"{'ok' if ratio <= 1.3 else 'MISSED'} client cpu {c:.2f} s = {ratio:.2f}x psql's "
                              f"{pc:.2f} s <= 1.3")
                checks.append(f"{'ok' if m <= psql else 'MISSED'} wall {m:.2f} s <= psql's {psql:.2f} s")
        verdicts.append(f"- {name}: " + "; ".join(checks))
    emit(head, rows, verdicts, args, f"PARTS {args.parts}, split {args.split}; {os.cpu_count()} cores")


def emit(head, rows, verdicts, args, extra=""):
    """Prints the table and the verdicts, and saves both as results.md."""
    numeric = set(range(3, len(head)))
    widths = [max(len(str(r[i])) for r in [head] + rows) for i in range(len(head))]

    def line(cells):
        return "  ".join(str(c).rjust(w) if i in numeric else str(c).ljust(w)
                         for i, (c, w) in enumerate(zip(cells, widths)))

    print()
    print(line(head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))
    if verdicts:
        print("\nquillon against the targets:")
        print("\n".join(verdicts))

    load = open("/proc/loadavg").read().split()[:3]
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    md = [f"# Export benchmark, {stamp}", "",
          f"{args.runs} runs each, medians; load average after the runs {' '.join(load)}; "
          f"psqlODBC Fetch={args.fetch}; scale {args.scale}{'; ' + extra if extra else ''}. cpu s: the tool's own "
          "user + system time (not the database server's); peak MB: its peak RSS.", "",
          "| " + " | ".join(head) + " |",
          "|" + "|".join("---:" if i in numeric else "---" for i in range(len(head))) + "|"]
    md += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    if verdicts:
        md += ["", "quillon against the targets:", ""] + verdicts
    path = os.path.join(args.work, "results.md")
    with open(path, "w") as f:
        f.write("\n".join(md) + "\n")
    print(f"\nsaved {path}")


def report(jobs, args):
    quillons = [t for t in QUILLONS if any(j.tool == t for j in jobs)]
    head = ["data set", "database", "tool", "median s", "min s", "max s", "cpu s", "rows/s",
            "peak MB"] + [f"{TOOL_LABEL[t]} / tool" for t in quillons]
    rows, verdicts = [], []
    medians = {(j.table, j.db, j.tool): statistics.median(j.times) for j in jobs if j.times}
    for j in jobs:
        if j.times:
            med = statistics.median(j.times)
            cells = [f"{med:.2f}", f"{min(j.times):.2f}", f"{max(j.times):.2f}",
                     f"{statistics.median(j.cpu):.2f}",
                     fmt_rate(j.rows / med), f"{max(j.rss_kb) / 1024:.1f}"]
            for t in quillons:
                q = medians.get((j.table, j.db, t))
                cells.append(f"{q / med:.2f}" if q is not None and j.tool != t else "")
        else:
            cells = ["-"] * (6 + len(quillons))
        note = f" ({len(j.failures)} failed: {j.failures[0][:70]})" if j.failures else ""
        rows.append([j.table, j.db, j.label + note, *cells])

    # native kinds: within 1.2 of the database's own export tool, under 64 MB
    for j in jobs:
        if j.tool != "quillon-native" or not j.times:
            continue
        q = medians[(j.table, j.db, j.tool)]
        m = medians.get((j.table, j.db, "native"))
        checks = []
        if m is not None:
            checks.append(f"{'ok' if q / m <= 1.2 else 'MISSED'} {q / m:.2f} <= 1.2 vs the native tool")
        peak = max(j.rss_kb) / 1024
        checks.append(f"{'ok' if peak < 64 else 'MISSED'} {peak:.1f} MB < 64 MB")
        verdicts.append(f"- {j.table}/{j.db} ({j.label}): " + "; ".join(checks))
    # targets: faster than isql and pyodbc, within 15 % of the raw limit, under 64 MB
    for j in jobs:
        if j.tool not in QUILLONS:
            continue
        key = (j.table, j.db)
        name = f"{j.table}/{j.db}" + (" (candidate)" if j.tool == "candidate" else "")
        q = medians.get((*key, j.tool))
        if q is None:
            verdicts.append(f"- {name}: no valid run")
            continue
        checks = []
        for tool, limit, text in (("isql", 1.0, "< 1 vs isql"), ("pyodbc", 1.0, "< 1 vs pyodbc"),
                                  ("raw", 1.15, "<= 1.15 vs raw")):
            m = medians.get((*key, tool))
            if m is None:
                continue
            ratio = q / m
            ok = ratio <= limit if tool == "raw" else ratio < limit
            checks.append(f"{'ok' if ok else 'MISSED'} {ratio:.2f} {text}")
        peak = max(j.rss_kb) / 1024
        if not j.db.endswith("nostream"):
            checks.append(f"{'ok' if peak < 64 else 'MISSED'} {peak:.1f} MB < 64 MB")
        if j.failures:
            checks.append(f"MISSED output check: {j.failures[0]}")
        verdicts.append(f"- {name}: " + "; ".join(checks))

    emit(head, rows, verdicts, args)


if __name__ == "__main__":
    main()

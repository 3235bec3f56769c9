// DuckDB writing the benchmark table to Parquet, for bench/parquet_export.py.
// Usage: node duckdb_parquet.mjs MODE CSV OUT CODEC THREADS   (NODE_PATH: the folder
// holding @duckdb/node-api)
//   MODE csv:    COPY (SELECT * FROM read_csv(CSV)) TO OUT: reading and writing timed
//   MODE memory: the CSV loaded into a table first (not timed), then COPY table TO OUT
//   MODE idle:   DuckDB started and one trivial query, for the process's own base memory
//   MODE count:  prints the rows of the Parquet file CSV (a check of the outputs)
// Prints "seconds=S" for the timed statement alone (no process or library start).
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(path.resolve(process.env.NODE_PATH), 'x.js'));
const { DuckDBInstance } = require('@duckdb/node-api');
const [mode, csv, out, codec, threads] = process.argv.slice(2);
const quote = (s) => s.replaceAll("'", "''");

const db = await DuckDBInstance.create(':memory:', { threads: String(threads || '1') });
const conn = await db.connect();
if (mode === 'count') {
  const r = await conn.runAndReadAll(`SELECT count(*) FROM read_parquet('${quote(csv)}')`);
  console.log(String(r.getRows()[0][0]));
  process.exit(0);
}
if (mode === 'idle') {
  await conn.run('SELECT 1');
  console.log('seconds=0');
  process.exit(0);
}
// The columns as quillon's Parquet file types them (gen_data.py's CSV has no header;
// an empty unquoted field is NULL).
const columns = `{'id': 'INTEGER', 'n': 'INTEGER', 'd': 'DOUBLE', 'amount': 'DECIMAL(14,2)', 'name': 'VARCHAR',
  'code': 'VARCHAR', 'ts': 'TIMESTAMP', 'flag': 'BOOLEAN', 'tag': 'VARCHAR', 'note': 'VARCHAR'}`;
const source = `read_csv('${quote(csv)}', header = false, columns = ${columns})`;
let from = source;
if (mode === 'memory') {
  await conn.run(`CREATE TABLE t AS SELECT * FROM ${source}`);
  from = 't';
}
const started = performance.now();
await conn.run(`COPY (SELECT * FROM ${from}) TO '${quote(out)}' (FORMAT parquet, COMPRESSION ${codec})`);
console.log(`seconds=${((performance.now() - started) / 1000).toFixed(3)}`);

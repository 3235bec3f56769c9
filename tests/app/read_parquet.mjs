// Reads a Parquet file with two independent readers and prints what each sees, one
// line per item, fields separated by tabs, NULL as \N:
//   duckdb-schema <name> <physical type> <DuckDB's type>
//   duckdb <value>...        (each value cast to VARCHAR by DuckDB)
//   hyparquet-schema <name> <physical type> <logical or converted type>
//   hyparquet <value>...     (hyparquet's JavaScript values, in a fixed text form)
// Usage: node read_parquet.mjs FILE [duckdb] (duckdb: DuckDB only; NODE_PATH names the folder holding the packages).
//        node read_parquet.mjs FILE query SQL: prints the rows of SQL, where the view p is the file.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(path.resolve(process.env.NODE_PATH), 'x.js'));
const file = process.argv[2];
const out = [];
const quote = (s) => s.replaceAll("'", "''");

const { DuckDBInstance } = require('@duckdb/node-api');
const db = await DuckDBInstance.create(':memory:');
const conn = await db.connect();
if (process.argv[3] === 'query') {
  await conn.run(`CREATE VIEW p AS SELECT * FROM read_parquet('${quote(file)}')`);
  const rows = await conn.runAndReadAll(process.argv[4]);
  for (const row of rows.getRows()) out.push(['query', ...row.map((v) => (v === null ? '\\N' : String(v)))].join('\t'));
  process.stdout.write(out.join('\n') + '\n');
  process.exit(0);
}
const physical = await conn.runAndReadAll(
  `SELECT name, coalesce(type, '') FROM parquet_schema('${quote(file)}') WHERE num_children IS NULL`);
const described = await conn.runAndReadAll(`DESCRIBE SELECT * FROM read_parquet('${quote(file)}')`);
const types = described.getRows().map((r) => String(r[1]));
physical.getRows().forEach((r, i) => out.push(['duckdb-schema', String(r[0]), String(r[1]), types[i]].join('\t')));
// Bytes as lowercase hex; everything else as DuckDB writes it as text.
const cols = physical.getRows().map((r, i) => {
  const name = `"${String(r[0]).replaceAll('"', '""')}"`;
  return types[i] === 'BLOB' ? `lower(hex(${name}))` : `CAST(${name} AS VARCHAR)`;
});
if (cols.length > 0) {
  const rows = await conn.runAndReadAll(`SELECT ${cols.join(', ')} FROM read_parquet('${quote(file)}')`);
  for (const row of rows.getRows()) out.push(['duckdb', ...row.map((v) => (v === null ? '\\N' : String(v)))].join('\t'));
}
//   duckdb-stats <column> <row group> <min> <max> <null count> <encodings>
const stats = await conn.runAndReadAll(
  `SELECT path_in_schema, row_group_id, stats_min_value, stats_max_value, stats_null_count, encodings
   FROM parquet_metadata('${quote(file)}') ORDER BY row_group_id, column_id`);
for (const row of stats.getRows()) out.push(['duckdb-stats', ...row.map((v) => (v === null ? '\\N' : String(v)))].join('\t'));

const hyparquet = process.argv[3] !== 'duckdb';
if (hyparquet) {
const { asyncBufferFromFile, parquetMetadataAsync, parquetReadObjects } = await import(
  require.resolve('hyparquet'));
const buffer = await asyncBufferFromFile(file);
const meta = await parquetMetadataAsync(buffer);
for (const el of meta.schema.slice(1)) {
  const logical = el.logical_type ? JSON.stringify(el.logical_type, (k, v) => (typeof v === 'bigint' ? String(v) : v)) : el.converted_type ?? '';
  out.push(['hyparquet-schema', el.name, el.type ?? '', logical].join('\t'));
}
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const text = (v) => {
  if (v === null || v === undefined) return '\\N';
  if (v instanceof Date) return v.toISOString();
  if (v instanceof Uint8Array) return 'x' + hex(v);
  return String(v);
};
const rows = await parquetReadObjects({ file: buffer, utf8: false });
const names = meta.schema.slice(1).map((el) => el.name);
for (const row of rows) out.push(['hyparquet', ...names.map((n) => text(row[n]))].join('\t'));
}
process.stdout.write(out.join('\n') + '\n');

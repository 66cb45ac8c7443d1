// The renumbering job (see job.mjs) done by DuckDB: the data read by its
// CSV reader into a table (whose rowid keeps the order of the lines), the
// new IDs by a GROUP BY and row_number() over the distinct IDs, the target
// by joining both ends with them, in the order of the lines, and both
// files written by COPY.
import { DuckDBInstance } from '@duckdb/node-api';

import { parseJob } from './job.mjs';

const job = parseJob(process.argv.slice(2));
const sql = (text) => `'${text.replaceAll("'", "''")}'`;

const instance = await DuckDBInstance.create(':memory:', {
  preserve_insertion_order: 'true',
  ...(job.memory ? { memory_limit: job.memory, temp_directory: '.duckdb_tmp' } : {}),
});
const db = await instance.connect();

// One VARCHAR column per line: no separator or quote that the data hold.
const wholeLines = `delim = E'\\x01', quote = '', escape = '', header = false`;
if (job.form === 'fixed') {
  const { a, b, keep } = job;
  await db.run(`
    CREATE TABLE links AS
    SELECT CAST(trim(substr(line, ${a.first}, ${a.width})) AS BIGINT) AS a,
           CAST(trim(substr(line, ${b.first}, ${b.width})) AS BIGINT) AS b,
           rpad(substr(line, ${b.last + 1}, ${keep}), ${keep}, ' ') AS rest
    FROM read_csv(${sql(job.data)}, columns = {'line': 'VARCHAR'}, ${wholeLines},
                  auto_detect = false)`);
} else if (job.form === 'snap') {
  await db.run(`
    CREATE TABLE links AS
    SELECT a, b, '' AS rest
    FROM read_csv(${sql(job.data)}, columns = {'a': 'BIGINT', 'b': 'BIGINT'},
                  delim = '\t', header = false, skip = ${job.leading.length},
                  auto_detect = false)`);
} else {
  await db.run(`
    CREATE TABLE links AS
    SELECT source AS a, target AS b, ',' || weight AS rest
    FROM read_csv(${sql(job.data)},
                  columns = {'source': 'BIGINT', 'target': 'BIGINT', 'weight': 'VARCHAR'},
                  delim = ',', header = true, auto_detect = false)`);
}

await db.run(`
  CREATE TABLE ids AS
  SELECT id AS old, row_number() OVER (ORDER BY id) AS new, count(*) AS count
  FROM (SELECT a AS id FROM links UNION ALL SELECT b FROM links)
  GROUP BY id`);

let line;
if (job.form === 'fixed') {
  const blanks = (n) => (n > 0 ? `'${' '.repeat(n)}' || ` : '');
  line = `${blanks(job.a.first - 1)}lpad(CAST(x.new AS VARCHAR), ${job.a.width}, ' ') || ` +
         `${blanks(job.b.first - job.a.last - 1)}lpad(CAST(y.new AS VARCHAR), ${job.b.width}, ' ')` +
         ` || l.rest`;
} else {
  const sep = job.form === 'snap' ? `E'\\t'` : `','`;
  line = `CAST(x.new AS VARCHAR) || ${sep} || CAST(y.new AS VARCHAR) || l.rest`;
}
const leading = job.leading.map((text, i) => `(${sql(text)}, ${i - job.leading.length})`);
const head = leading.length ? `SELECT * FROM (VALUES ${leading.join(', ')}) h(line, seq) UNION ALL ` : '';
await db.run(`
  COPY (
    SELECT line FROM (
      ${head}SELECT ${line} AS line, l.rowid AS seq
      FROM links l JOIN ids x ON l.a = x.old JOIN ids y ON l.b = y.old)
    ORDER BY seq)
  TO ${sql(job.target)} (FORMAT csv, HEADER false, DELIMITER E'\\x01', QUOTE '', ESCAPE '',
                         NEW_LINE ${job.form === 'fixed' ? `E'\\r\\n'` : `E'\\n'`})`);

await db.run(`
  COPY (SELECT old, new, count FROM ids ORDER BY old)
  TO ${sql(job.table)} (FORMAT csv, HEADER true, DELIMITER E'\\t', NEW_LINE E'\\n')`);

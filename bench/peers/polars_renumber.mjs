// The renumbering job (see job.mjs) done by Polars: the data read by its
// CSV reader, both ID columns put end to end and ranked densely (the rank
// is the new ID, and the two halves stay in the order of the lines), the
// table from the counts of the distinct IDs, and both files written by its
// CSV writer without quoting.
import pl from 'nodejs-polars';

import { parseJob } from './job.mjs';

const job = parseJob(process.argv.slice(2));
// readCSV takes a name without .csv or .tsv for the data themselves.
const read = (options) => pl.scanCSV(job.data, { glob: false, ...options });

let links;
let rest;
if (job.form === 'fixed') {
  // One string column per line: no separator or quote that the data hold
  // (the reader wants some quote character).
  const raw = read({ hasHeader: false, sep: '\x01', quoteChar: '\x02', schema: { line: pl.Utf8 } });
  const { a, b, keep } = job;
  const id = (c) => pl.col('line').str.slice(c.first - 1, c.width).str.strip().cast(pl.Int64);
  links = raw.select(
    id(a).alias('a'), id(b).alias('b'),
    pl.col('line').str.slice(b.last, keep).str.padEnd(keep, ' ').alias('rest'),
  ).collectSync();
} else if (job.form === 'snap') {
  links = read({
    hasHeader: false, sep: '\t', skipRows: job.leading.length,
    schema: { a: pl.Int64, b: pl.Int64 },
  }).collectSync();
} else {
  links = read({
    hasHeader: true, sep: ',',
    schema: { source: pl.Int64, target: pl.Int64, weight: pl.Utf8 },
  }).select(pl.col('source').alias('a'), pl.col('target').alias('b'),
            pl.lit(',').add(pl.col('weight')).alias('rest')).collectSync();
}

const n = links.height;
const both = pl.concat([links.getColumn('a'), links.getColumn('b')]);
const ranks = both.rank('dense');
const fresh = pl.DataFrame({ x: ranks.slice(0, n), y: ranks.slice(n, n) });

let lines;
if (job.form === 'fixed') {
  const blanks = (k) => (k > 0 ? [pl.lit(' '.repeat(k))] : []);
  const pad = (name, width) => pl.col(name).cast(pl.Utf8).str.padStart(width, ' ');
  lines = fresh.hstack([links.getColumn('rest')]).select(
    pl.concatString([
      ...blanks(job.a.first - 1), pad('x', job.a.width),
      ...blanks(job.b.first - job.a.last - 1), pad('y', job.b.width), pl.col('rest'),
    ], '').alias('line'));
} else {
  const sep = job.form === 'snap' ? '\t' : ',';
  const parts = [pl.col('x').cast(pl.Utf8), pl.lit(sep), pl.col('y').cast(pl.Utf8)];
  if (job.form === 'csv') parts.push(pl.col('rest'));
  lines = (job.form === 'csv' ? fresh.hstack([links.getColumn('rest')]) : fresh)
    .select(pl.concatString(parts, '').alias('line'));
}
if (job.leading.length) lines = pl.concat([pl.DataFrame({ line: job.leading }), lines]);
lines.writeCSV(job.target, {
  includeHeader: false, quoteStyle: 'never', separator: '\x01',
  lineTerminator: job.form === 'fixed' ? '\r\n' : '\n',
});

const table = pl.DataFrame({ old: both })
  .groupBy('old').len()
  .sort('old')
  .withRowIndex('new', 1)
  .select('old', 'new', pl.col('len').alias('count'));
table.writeCSV(job.table, { includeHeader: true, separator: '\t', lineTerminator: '\n' });

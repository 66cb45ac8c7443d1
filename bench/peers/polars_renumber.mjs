// The renumbering job (see job.mjs) done by Polars: the data read by its
// CSV reader, the table from the counts of the distinct IDs of both
// columns, sorted, the new IDs by two left joins with it (which keep the
// order of the lines), and both files written by its CSV writer without
// quoting. (Ranking both columns put end to end densely took twice as
// long.)
import fs from 'node:fs';
import { Writable } from 'node:stream';

import pl from 'nodejs-polars';

import { parseJob } from './job.mjs';

const job = parseJob(process.argv.slice(2));
// readCSV takes a name without .csv or .tsv for the data themselves.
const read = (options) => pl.scanCSV(job.data, { glob: false, ...options });
// Work line by line on all cores: the streaming engine (the in-memory one
// makes the strings of a column on one thread, about 9 times as long).
const stream = (lazy) => lazy.collectSync({ engine: 'streaming' });

let links;
if (job.form === 'fixed') {
  // One string column per line: no separator or quote that the data hold
  // (the reader wants some quote character).
  const raw = read({ hasHeader: false, sep: '\x01', quoteChar: '\x02', schema: { line: pl.Utf8 } });
  const { a, b, keep } = job;
  const id = (c) => pl.col('line').str.slice(c.first - 1, c.width).str.strip().cast(pl.Int64);
  links = stream(raw.select(
    id(a).alias('a'), id(b).alias('b'),
    pl.col('line').str.slice(b.last, keep).str.padEnd(keep, ' ').alias('rest'),
  ));
} else if (job.form === 'snap') {
  links = stream(read({
    hasHeader: false, sep: '\t', skipRows: job.leading.length,
    schema: { a: pl.Int64, b: pl.Int64 },
  }));
} else {
  links = stream(read({
    hasHeader: true, sep: ',',
    schema: { source: pl.Int64, target: pl.Int64, weight: pl.Utf8 },
  }).select(pl.col('source').alias('a'), pl.col('target').alias('b'), 'weight'));
}

const both = pl.concat([links.getColumn('a'), links.getColumn('b')]);
const table = pl.DataFrame({ old: both })
  .groupBy('old').len()
  .sort('old')
  .withRowIndex('new', 1)
  .select('old', 'new', pl.col('len').alias('count'));
const map = table.select('old', 'new');
const fresh = links
  .join(map, { leftOn: 'a', rightOn: 'old', how: 'left' }).rename({ new: 'x' })
  .join(map, { leftOn: 'b', rightOn: 'old', how: 'left' }).rename({ new: 'y' });

// The leading lines first, then the writer's chunks as it hands them over.
const fd = fs.openSync(job.target, 'w');
for (const line of job.leading) fs.writeSync(fd, `${line}\n`, null, 'latin1');
const sink = new Writable({
  write(chunk, _encoding, done) {
    fs.writeSync(fd, chunk);
    done();
  },
});
if (job.form === 'fixed') {
  const blanks = (k) => (k > 0 ? [pl.lit(' '.repeat(k))] : []);
  const pad = (name, width) => pl.col(name).cast(pl.Utf8).str.padStart(width, ' ');
  stream(fresh.lazy().select(
    pl.concatString([
      ...blanks(job.a.first - 1), pad('x', job.a.width),
      ...blanks(job.b.first - job.a.last - 1), pad('y', job.b.width), pl.col('rest'),
    ], '').alias('line'),
  )).writeCSV(sink, {
    includeHeader: false, quoteStyle: 'never', separator: '\x01', lineTerminator: '\r\n',
  });
} else {
  // The new IDs as numbers, then for CSV the weight as it was read.
  fresh.select(...(job.form === 'csv' ? ['x', 'y', 'weight'] : ['x', 'y'])).writeCSV(sink, {
    includeHeader: false, quoteStyle: 'never', separator: job.form === 'snap' ? '\t' : ',',
    lineTerminator: '\n',
  });
}
fs.closeSync(fd);

table.writeCSV(job.table, { includeHeader: true, separator: '\t', lineTerminator: '\n' });

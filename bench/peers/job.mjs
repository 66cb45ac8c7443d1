// The renumbering job that both peer scripts do, as options:
//
//   node PEER.mjs [--form fixed|snap|csv] [--first-id A-B] [--second-id C-D]
//                 [--keep K] [--memory SIZE] DATA TARGET TABLE
//
// Every distinct ID on a link (either end) gets a new ID 1, 2, 3, ... in
// ascending order of the old IDs. The target holds the data lines with the
// new IDs in place of the old ones; the table holds `old<TAB>new<TAB>count`
// after a header line, one line per ID in ascending old ID, LF line ends,
// count being the ID's occurrences (twice for a link from an ID to itself).
//
// fixed: the IDs right-aligned in columns A-B and C-D (default 1-14 and
//   16-29); the target has the new IDs right-aligned in the same columns,
//   blanks around them, then the K kept characters (default 20) that
//   follow column D, blanks past a line's end, and CR LF.
// snap: ID TAB ID, `#` comment lines at the top, copied in place.
// csv:  a header line, copied in place, then ID,ID,WEIGHT; the weight is
//   written back as it was read.
// --memory: DuckDB's memory_limit (e.g. 10GB; beyond it DuckDB works on
//   temporary files in the current directory); Polars has no such limit.
import fs from 'node:fs';

function fail(message) {
  process.stderr.write(`${message}\n`);
  process.exit(2);
}

function columns(text, name) {
  const m = /^(\d+)-(\d+)$/.exec(text ?? '');
  if (!m || +m[1] < 1 || +m[2] < +m[1]) fail(`${name}: give columns as A-B`);
  return { first: +m[1], last: +m[2], width: +m[2] - +m[1] + 1 };
}

export function parseJob(argv) {
  const job = { form: 'fixed', firstId: '1-14', secondId: '16-29', keep: 20, memory: '' };
  const rest = [];
  for (let i = 0; i < argv.length; ++i) {
    const flag = argv[i];
    if (flag === '--form') job.form = argv[++i];
    else if (flag === '--first-id') job.firstId = argv[++i];
    else if (flag === '--second-id') job.secondId = argv[++i];
    else if (flag === '--keep') job.keep = Number(argv[++i]);
    else if (flag === '--memory') job.memory = argv[++i] ?? '';
    else if (flag.startsWith('--')) fail(`unknown option ${flag}`);
    else rest.push(flag);
  }
  if (rest.length !== 3 || !['fixed', 'snap', 'csv'].includes(job.form)) {
    fail('usage: PEER.mjs [--form fixed|snap|csv] [--first-id A-B] [--second-id C-D] ' +
         '[--keep K] [--memory SIZE] DATA TARGET TABLE');
  }
  [job.data, job.target, job.table] = rest;
  job.a = columns(job.firstId, '--first-id');
  job.b = columns(job.secondId, '--second-id');
  if (job.b.first <= job.a.last) fail('the second ID must come after the first');
  if (!(Number.isInteger(job.keep) && job.keep >= 0)) fail('--keep: a whole number');
  job.leading = leadingLines(job);
  return job;
}

// The lines at the top that are copied to the target as they are: SNAP's
// comment lines, the CSV header. Each keeps its line end.
function leadingLines(job) {
  if (job.form === 'fixed') return [];
  const fd = fs.openSync(job.data, 'r');
  const buf = Buffer.alloc(1 << 16);
  const n = fs.readSync(fd, buf, 0, buf.length, 0);
  fs.closeSync(fd);
  const head = buf.subarray(0, n).toString('latin1');
  const lines = [];
  let at = 0;
  while (at < head.length) {
    const end = head.indexOf('\n', at);
    if (end < 0) break;
    const line = head.slice(at, end);
    if (job.form === 'csv' ? lines.length > 0 : !line.startsWith('#')) break;
    lines.push(line);
    at = end + 1;
  }
  if (job.form === 'csv' && lines.length === 0) fail(`${job.data}: no header line`);
  return lines;
}

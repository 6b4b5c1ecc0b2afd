// The reference side of bench/automerge: the pinned @automerge/automerge builds the same
// documents and workloads and prints its times (milliseconds) as one JSON line: wall time, and
// for saves and loads also the CPU time of the whole process ("cpu_ms").
//
//   node bench.js prepare DIR          builds every history document and saves it to
//                                      DIR/<shape>_<count>.automerge (the files both sides load)
//   node bench.js warm DIR RUNS [SHAPE COUNT [save|load]]
//                                      per document (or only the one named): median save of the
//                                      built document, median load of its file (or only one of
//                                      the two, the other left out of the process), size
//   node bench.js cold save SHAPE N    one save in this fresh process (after building)
//   node bench.js cold load FILE       one load in this fresh process (after reading the file)
//   node bench.js writes N RUNS [one_change|change_per_write]
//                                      N alternating writes to one key: in one change, and
//                                      in a change per write, or only the one named (the other
//                                      left out of the process); medians of wall and CPU time
//   node --expose-gc bench.js probe N IDLE_MS
//                                      the memory probe of automerge_bench --probe: the resident
//                                      set (process.memoryUsage().rss, KiB) after each step, at
//                                      once and after IDLE_MS; the collector runs where the
//                                      other side hands its free memory back
'use strict';

const fs = require('fs');
const path = require('path');
const A = require('@automerge/automerge');
const {entries, ACTOR} = require('./history_data.js');

const COUNTS = [1000, 10000, 100000];
const SHAPES = ['one_change', 'change_per_entry'];

// Documents are built through the reference's own document handle (the proxy API of
// `A.change` slows down as the history grows: 20,000 changes take minutes), which writes the
// same changes.
function build(shape, count) {
  return buildEvery(shape === 'change_per_entry' ? 1 : 0, count);
}

// The same with a change every `perChange` entries (0: one change).
function buildEvery(perChange, count) {
  const data = entries(count);
  const b = A.getBackend(A.init({actor: ACTOR}));
  const history = b.putObject('_root', 'owner_history', {});
  const list = b.putObject(history, 'entries', {});
  if (perChange > 0) b.commit(null, 0);
  let inChange = 0;
  for (const [id, text] of data) {
    b.put(list, id, text, 'str');
    if (perChange > 0 && ++inChange === perChange) {
      b.commit(null, 0);
      inChange = 0;
    }
  }
  b.commit(null, 0);
  return b;
}

// The steps of automerge_bench --probe, with the resident KiB after each.
function probe(count, idleMs) {
  const sleeper = new Int32Array(new SharedArrayBuffer(4));
  const out = {};
  const step = (name) => {
    const atOnce = process.memoryUsage().rss >> 10;
    Atomics.wait(sleeper, 0, 0, idleMs);
    out[name] = [atOnce, process.memoryUsage().rss >> 10];
  };
  step('start');
  let b = buildEvery(1000, count);
  step('built');
  const saved = b.save();
  step('saved');
  b.free();
  b = null;
  step('destroyed');
  for (let i = 1; i <= 3; i++) {
    let doc = A.load(saved);
    step(`loaded_${i}`);
    A.save(doc);
    step(`saved_${i}`);
    A.free(doc);
    doc = null;
    step(`destroyed_${i}`);
  }
  if (global.gc) global.gc();
  step('trimmed');
  return out;
}

const file = (dir, shape, count) => path.join(dir, `${shape}_${count}.automerge`);

// Wall time and the CPU time of the whole process (every thread, user and system) of one run.
function timed(f) {
  const c = process.cpuUsage();
  const t = process.hrtime.bigint();
  f();
  const wall = Number(process.hrtime.bigint() - t) / 1e6;
  const cpu = process.cpuUsage(c);
  return {ms: wall, cpu_ms: (cpu.user + cpu.system) / 1e3};
}

const middle = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Medians of wall and process CPU time over the runs (each median on its own).
function medians(runs, f) {
  f();  // warm-up
  const walls = [], cpus = [];
  for (let i = 0; i < runs; i++) {
    const r = timed(f);
    walls.push(r.ms);
    cpus.push(r.cpu_ms);
  }
  return {ms: middle(walls), cpu_ms: middle(cpus)};
}

function writes(count, perWrite) {
  const b = A.getBackend(A.init({actor: ACTOR}));
  for (let i = 0; i < count; i++) {
    b.put('_root', 'k', i % 2 ? 'a' : 'b', 'str');
    if (perWrite) b.commit(null, 0);
  }
  b.commit(null, 0);
  return b;
}

const [mode, ...args] = process.argv.slice(2);
const out = {};
if (mode === 'prepare') {
  for (const shape of SHAPES) {
    for (const count of COUNTS) {
      const doc = build(shape, count);
      fs.writeFileSync(file(args[0], shape, count), doc.save());
      out[`${shape}_${count}`] = {heads: doc.getHeads()};
    }
  }
} else if (mode === 'warm') {
  const runs = Number(args[1] || 15);
  const only = args.length >= 4 ? {shape: args[2], count: Number(args[3])} : null;
  const what = args[4] || 'both';
  for (const shape of SHAPES) {
    for (const count of COUNTS) {
      if (only && (only.shape !== shape || only.count !== count)) continue;
      const bytes = fs.readFileSync(file(args[0], shape, count));
      const r = {size: bytes.length};
      if (what !== 'load') {
        const doc = build(shape, count);
        const save = medians(runs, () => doc.save());
        Object.assign(r, {save_ms: save.ms, save_cpu_ms: save.cpu_ms});
      }
      if (what !== 'save') {
        const load = medians(runs, () => A.load(bytes));
        Object.assign(r, {load_ms: load.ms, load_cpu_ms: load.cpu_ms});
      }
      out[`${shape}_${count}`] = r;
    }
  }
} else if (mode === 'cold' && args[0] === 'save') {
  const doc = build(args[1], Number(args[2]));
  Object.assign(out, timed(() => doc.save()));
} else if (mode === 'cold' && args[0] === 'load') {
  const bytes = fs.readFileSync(args[1]);
  Object.assign(out, timed(() => A.load(bytes)));
} else if (mode === 'writes') {
  const count = Number(args[0]);
  const runs = Number(args[1] || 5);
  const only = args[2] || 'both';
  if (only !== 'change_per_write') {
    const one = medians(runs, () => writes(count, false));
    Object.assign(out, {one_change_ms: one.ms, one_change_cpu_ms: one.cpu_ms});
  }
  if (only !== 'one_change') {
    const per = medians(runs, () => writes(count, true));
    Object.assign(out, {change_per_write_ms: per.ms, change_per_write_cpu_ms: per.cpu_ms});
  }
} else if (mode === 'probe') {
  Object.assign(out, probe(Number(args[0]), Number(args[1] || 0)));
} else {
  console.error('usage: node bench.js prepare DIR | warm DIR RUNS [SHAPE COUNT [save|load]] | cold save SHAPE N | cold load FILE | writes N RUNS [one_change|change_per_write] | probe N IDLE_MS');
  process.exit(2);
}
console.log(JSON.stringify(out));

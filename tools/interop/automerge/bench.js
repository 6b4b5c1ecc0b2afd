// The reference side of bench/automerge: builds the history-like documents with the pinned
// @automerge/automerge and prints its save and load times (median milliseconds), saved sizes
// and heads as one JSON line.
'use strict';

const A = require('@automerge/automerge');
const {entries, ACTOR} = require('./history_data.js');

const COUNT = Number(process.argv[2] || 10000);
const RUNS = Number(process.argv[3] || 15);
const data = entries(COUNT);

function oneChange() {
  let d = A.init({actor: ACTOR});
  d = A.change(d, {time: 0}, (x) => {
    x.owner_history = {entries: {}};
    const e = x.owner_history.entries;
    for (const [id, text] of data) e[id] = new A.ImmutableString(text);
  });
  return d;
}

function changePerEntry() {
  let d = A.init({actor: ACTOR});
  d = A.change(d, {time: 0}, (x) => { x.owner_history = {entries: {}}; });
  for (const [id, text] of data) {
    d = A.change(d, {time: 0}, (x) => { x.owner_history.entries[id] = new A.ImmutableString(text); });
  }
  return d;
}

function median(f) {
  f();  // warm-up
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t = process.hrtime.bigint();
    f();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const out = {};
for (const [name, build] of [['one_change', oneChange], ['change_per_entry', changePerEntry]]) {
  const doc = build();
  let saved;
  const save_ms = median(() => { saved = A.save(doc); });
  const load_ms = median(() => { A.load(saved); });
  out[name] = {size: saved.length, save_ms, load_ms, heads: A.getHeads(doc)};
}
console.log(JSON.stringify(out));

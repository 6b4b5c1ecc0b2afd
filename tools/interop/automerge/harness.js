// The reference peer for tests/lib/automerge (automerge_js_interop): the pinned
// @automerge/automerge builds, loads and describes documents so the C++ side can compare.
//
//   node harness.js run SCRIPT_FILE OUT_FILE  runs a scripted scenario, saves the "main" document
//   node harness.js build NAME OUT_FILE       builds a reference-only scenario (text, counters, marks...)
//   node harness.js inspect FILE              loads a saved document
//   node harness.js apply FILE                applies change chunks (hex, one per line) to an empty document
//
// Every command prints one JSON object: {dump, heads, changes, view}, or {error} with exit
// status 3 when the reference refuses the input.
//   dump:    every map key with all concurrent values, each [type, value, "counter@actor"],
//            the same form as `automerge-tool dump`
//   heads:   heads in hex; changes: every change chunk in hex
//   view:    the whole document as the reference presents it (texts, lists, counters, marks)
'use strict';

const fs = require('fs');
const A = require('@automerge/automerge');

const utf8Compare = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
const hex = (bytes) => Buffer.from(bytes).toString('hex');

function scalar(type, v) {
  switch (type) {
    case 'bytes': return hex(v);
    case 'timestamp': return v instanceof Date ? v.getTime() : v;
    default: return v;
  }
}

function dumpMap(be, obj) {
  const out = {};
  for (const key of [...be.keys(obj)].sort(utf8Compare)) {
    out[key] = be.getAll(obj, key).map((entry) => {
      if (entry.length === 2) {  // an object: [type, id]
        const [type, id] = entry;
        return [type, type === 'map' ? dumpMap(be, id) : null, id];
      }
      const [type, v, id] = entry;
      return [type, scalar(type, v), id];
    });
  }
  return out;
}

// The reference's own view: texts as strings with their marks, counters as numbers.
function view(doc) {
  const be = A.getBackend(doc);
  const walk = (obj, type) => {
    if (type === 'text') return {text: be.text(obj), marks: be.marks(obj)};
    if (type === 'list') {
      const out = [];
      for (let i = 0; i < be.length(obj); i++) out.push(value(be.getWithType(obj, i)));
      return out;
    }
    const out = {};
    for (const key of [...be.keys(obj)].sort(utf8Compare)) out[key] = value(be.getWithType(obj, key));
    return out;
  };
  const value = (entry) => {
    const [type, v] = entry;
    if (type === 'map' || type === 'list' || type === 'text' || type === 'table') return walk(v, type);
    return [type, scalar(type, v)];
  };
  return walk('_root', 'map');
}

function describe(doc) {
  return {
    dump: dumpMap(A.getBackend(doc), '_root'),
    heads: A.getHeads(doc),
    changes: A.getAllChanges(doc).map(hex),
    view: view(doc),
  };
}

// 64-bit integers come back as BigInt; they are written as exact JSON numbers.
function print(obj) {
  const text = JSON.stringify(obj, (k, v) => (typeof v === 'bigint' ? `\u0000big:${v}` : v));
  process.stdout.write(text.replace(/"\\u0000big:(-?\d+)"/g, '$1') + '\n');
}

// ---- Scripted scenarios: the same steps run on both sides ----
// ["new", doc, actor] ["put", doc, path, key, [type, value]] ["map", doc, path, key]
// ["del", doc, path, key] ["commit", doc, message|null, time] ["fork", from, to, actor]
// ["merge", into, from]

function makeScalar([type, v]) {
  switch (type) {
    case 'null': return null;
    case 'boolean': return v;
    case 'int': return new A.Int(v);
    case 'uint': return new A.Uint(v);
    case 'f64': return new A.Float64(v);
    case 'str': return new A.ImmutableString(v);
    case 'bytes': return new Uint8Array(Buffer.from(v, 'hex'));
    case 'counter': return new A.Counter(v);
    case 'timestamp': return new Date(v);
    default: throw new Error(`unknown scalar type ${type}`);
  }
}

function runScript(steps) {
  const docs = {};
  const pending = {};  // doc name -> operations not yet committed
  const flush = (name, options) => {
    const ops = pending[name] || [];
    pending[name] = [];
    if (ops.length === 0) return;
    docs[name] = A.change(docs[name], options, (x) => {
      for (const op of ops) op(x);
    });
  };
  const at = (x, path) => path.reduce((o, k) => o[k], x);
  for (const step of steps) {
    const [kind, name] = step;
    switch (kind) {
      case 'new': docs[name] = A.init({actor: step[2]}); pending[name] = []; break;
      case 'put': pending[name].push((x) => { at(x, step[2])[step[3]] = makeScalar(step[4]); }); break;
      case 'map': pending[name].push((x) => { at(x, step[2])[step[3]] = {}; }); break;
      case 'del': pending[name].push((x) => { delete at(x, step[2])[step[3]]; }); break;
      case 'commit': {
        const options = {time: step[3]};
        if (step[2] !== null) options.message = step[2];
        flush(name, options);
        break;
      }
      case 'fork': flush(name, {time: 0}); docs[step[2]] = A.clone(docs[name], {actor: step[3]}); pending[step[2]] = []; break;
      case 'merge':
        flush(name, {time: 0});
        flush(step[2], {time: 0});
        if (step[2] !== name) docs[name] = A.merge(docs[name], docs[step[2]]);
        break;
      default: throw new Error(`unknown step ${kind}`);
    }
  }
  for (const name of Object.keys(docs)) flush(name, {time: 0});
  return docs.main;
}

// ---- Reference-only scenarios ----
const S = (s) => new A.ImmutableString(s);
const builds = {
  // A text object edited concurrently, and a counter incremented by two actors.
  text_and_counter() {
    let a = A.init({actor: 'aa01'});
    a = A.change(a, {time: 1}, (x) => { x.notes = 'hello world'; x.plays = new A.Counter(10); x.title = S('t'); });
    let b = A.clone(a, {actor: 'bb02'});
    a = A.change(a, {time: 2}, (x) => { A.splice(x, ['notes'], 5, 0, ', dear'); x.plays.increment(3); });
    b = A.change(b, {time: 3}, (x) => { A.splice(x, ['notes'], 0, 5, 'HELLO'); x.plays.increment(-1); x.title = S('u'); });
    a = A.merge(a, b);
    a = A.change(a, {time: 4}, (x) => { x.plays.increment(100); });
    return a;
  },
  marks() {
    let d = A.init({actor: 'cc03'});
    d = A.change(d, {time: 0}, (x) => { x.body = 'bold and plain'; });
    d = A.change(d, {time: 0}, (x) => {
      A.mark(x, ['body'], {start: 0, end: 4, expand: 'both'}, 'bold', true);
      A.mark(x, ['body'], {start: 5, end: 8, expand: 'none'}, 'link', 'https://example.invalid/');
    });
    return d;
  },
  list_with_maps() {
    let d = A.init({actor: 'dd04'});
    d = A.change(d, {time: 0}, (x) => { x.queue = [{id: S('a')}, {id: S('b')}, 3]; x.orba = {likes: {v1: true}}; });
    d = A.change(d, {time: 0}, (x) => { x.queue.deleteAt(1); x.queue[0].id = S('c'); x.queue.insertAt(0, S('first')); });
    return d;
  },
  // Enough data for compressed columns on the reference side.
  many_keys() {
    let d = A.init({actor: 'ee05'});
    d = A.change(d, {time: 0, message: 'bulk'}, (x) => {
      x.orba = {subscriptions: {}};
      for (let i = 0; i < 3000; i++) x.orba.subscriptions[`channel-${i}`] = i % 3 !== 0;
      x.orba.about = S('x'.repeat(400));
    });
    for (let i = 0; i < 200; i++) {
      d = A.change(d, {time: 1000 + i}, (x) => { x.orba.subscriptions[`channel-${i * 7}`] = S(`v${i}`); });
    }
    return d;
  },
  empty() { return A.init({actor: 'ff06'}); },
  empty_change() { return A.emptyChange(A.init({actor: 'ff07'}), {time: 9, message: 'nothing'}); },
  every_scalar() {
    let d = A.init({actor: '0a08'});
    d = A.change(d, {time: 0}, (x) => {
      x.n = null; x.t = true; x.f = false; x.i = -42; x.u = new A.Uint(7); x.d = 0.5;
      x.s = S('caf\u00e9 \u{1F600}'); x.e = S(''); x.b = new Uint8Array([0, 255]);
      x.c = new A.Counter(-3); x.ts = new Date(1765000000000);
    });
    return d;
  },
};

function main() {
  const [cmd, a1, a2] = process.argv.slice(2);
  let doc;
  try {
    if (cmd === 'run') {
      doc = runScript(JSON.parse(fs.readFileSync(a1, 'utf8')));
      fs.writeFileSync(a2, A.save(doc));
    } else if (cmd === 'build') {
      if (!builds[a1]) throw new Error(`unknown scenario ${a1}`);
      doc = builds[a1]();
      fs.writeFileSync(a2, A.save(doc));
    } else if (cmd === 'inspect') {
      doc = A.load(new Uint8Array(fs.readFileSync(a1)));
    } else if (cmd === 'apply') {
      const changes = fs.readFileSync(a1, 'utf8').split('\n').filter((l) => l).map((l) => new Uint8Array(Buffer.from(l, 'hex')));
      doc = A.init();
      doc = A.loadIncremental(doc, new Uint8Array(Buffer.concat(changes)));
      if (A.getMissingDeps(doc).length > 0) throw new Error('changes with missing dependencies');
    } else {
      process.stderr.write('usage: harness.js run SCRIPT OUT | build NAME OUT | inspect FILE | apply FILE\n');
      process.exit(2);
    }
  } catch (e) {
    print({error: String(e && e.message ? e.message : e)});
    process.exit(3);
  }
  print(describe(doc));
}

main();

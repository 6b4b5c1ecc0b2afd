// The history-like data set shared by the benchmark on both sides: 10,000 entries under
// owner_history/entries, keyed by 11-character video ids, each a compact JSON entry text.
// The generator is a 32-bit xorshift, written the same way in bench/automerge.
'use strict';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const OWNER = 'user:e6ac991904e00a72';
const ACTOR = '6f7262612d62656e63682d6163746f72';  // fixed, so both sides write identical changes

function entries(count) {
  let state = 0x9e3779b9;
  const next = () => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state;
  };
  const out = [];
  for (let i = 0; i < count; i++) {
    let id = '';
    for (let j = 0; j < 11; j++) id += ALPHABET[next() % 64];
    const watched = 1765000000000 + i * 60000;
    const text = `{"present":true,"watched_at_ms":${watched},"mutation_id":"${OWNER}:${i}"}`;
    out.push([id, text]);
  }
  return out;
}

module.exports = {entries, ACTOR};

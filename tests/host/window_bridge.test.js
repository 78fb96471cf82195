// The host bridge in the real window, under Xvfb: replies of a few hundred kilobytes,
// one after another and several at once, each reach the page whole, and the window
// lives on to answer the next.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { windowHarness } = require('./lib/window.js');

const w = windowHarness();

before(() => w.open());
after(() => w.close());

const SOUNDS = 2000;

test('a run of large replies reaches the page whole, and the window keeps answering', async () => {
  const sons = path.join(w.env.XDG_DATA_HOME, 'com.tarnwick.app', 'sons');
  fs.mkdirSync(sons, { recursive: true });
  const items = [];
  for (let i = 0; i < SOUNDS; i++) {
    const file = `son_${i}.mp3`;
    fs.writeFileSync(path.join(sons, file), 'ID3');
    items.push({ file, kind: 'bruitage', name: `son_${i}`, prompt: `un petit carillon clair, numéro ${i}` });
  }
  fs.writeFileSync(path.join(sons, '_index.json'), JSON.stringify(items));
  const listed = (count) => w.inPage(`
    const lists = await Promise.all(Array.from({ length: args[0] }, () => TW_API('/api/son/list')));
    return lists.map((l) => l.items.length);`, [count]);
  for (let i = 0; i < 6; i++) assert.deepEqual(await listed(1), [SOUNDS], `listing ${i + 1}`);
  assert.deepEqual(await listed(8), Array(8).fill(SOUNDS));
  const status = await w.invoke('api', { path: '/api/status', body: null });
  assert.equal(status.value.ok, true);
});

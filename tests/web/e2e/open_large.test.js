'use strict';
// Large project files through "Ouvrir un projet": one past a count bound is refused
// before the page parses it (where a worker can check it), one within the bounds opens
// as a short file does, with or without workers; a tree of thousands of rows still
// holds every row.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const { bigProject } = require('../lib/big_project.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const NO_WORKERS = 'delete window.Worker;';

// The page's own parses counted; the file chosen as a user chooses one, until the page says what became of it.
async function open(page, obj) {
  await page.evaluate(() => {
    window.pageParses = 0;
    const parse = parseProject;
    window.parseProject = (text) => { window.pageParses++; return parse(text); };
  });
  const before = await page.evaluate(() => document.querySelector('.toast') ? document.querySelector('.toast').textContent : '');
  await page.setInputFiles('#fProject', { name: 'projet.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(obj)) });
  await page.waitForFunction((b) => { const t = document.querySelector('.toast'); return t && !t.hidden && t.textContent !== b && /^Projet/.test(t.textContent); }, before);
  return page.evaluate(() => ({ said: document.querySelector('.toast').textContent, parses: window.pageParses, S: JSON.stringify(S), unsaved: hasUnsavedChanges() }));
}

test('a file of 1.2 MB past the event bound is refused by the worker, unparsed by the page; without workers, by the page', async () => {
  const file = bigProject({ events: 12000 });
  assert.ok(JSON.stringify(file).length > 1 << 20);
  const want = 'Projet illisible : plus de 1000 événements (12000). Le projet ouvert est conservé.';
  for (const [init, parses] of [[undefined, 0], [NO_WORKERS, 1]]) {
    const page = await env.page({ storage: { tw_help_seen: '1' }, init });
    const kept = await page.evaluate(() => JSON.stringify(S));
    const r = await open(page, file);
    assert.equal(r.said, want);
    assert.equal(r.parses, parses, init || 'with workers');
    assert.equal(r.S, kept);
    assert.deepEqual(page.errors, []);
  }
});

test('a file of 1.4 MB within the bounds opens the same with and without workers, saved as opened', async () => {
  const file = bigProject({ bones: 41, keys: 40 * 1801, duration: 60 });
  assert.ok(JSON.stringify(file).length > 1 << 20);
  const seen = [];
  for (const init of [undefined, NO_WORKERS]) {
    const page = await env.page({ storage: { tw_help_seen: '1' }, init });
    const r = await open(page, file);
    assert.equal(r.said, 'Projet ouvert.');
    assert.equal(r.parses, 1);
    assert.equal(r.unsaved, false);
    seen.push(r.S);
    assert.deepEqual(page.errors, []);
  }
  assert.equal(seen[0], seen[1]);
  assert.equal(JSON.parse(seen[0]).anims[0].bones.b40.rotate.length, 1801);
});

test('a tree of 2000 bones holds every row; the rows in sight are laid out as in a short tree', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const short = await page.evaluate(() => document.querySelector('#tree .it').getBoundingClientRect().height);
  assert.equal((await open(page, bigProject({ bones: 2000 }))).said, 'Projet ouvert.');
  const r = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#tree .it')];
    return { n: rows.length, last: rows[rows.length - 1].textContent, first: rows[1].getBoundingClientRect().height, text: rows[1].textContent };
  });
  assert.equal(r.n, 2000);
  assert.equal(r.last, 'nnos1999');
  assert.equal(r.first, short);
  assert.equal(r.text, 'nnnnnos1');
  assert.deepEqual(page.errors, []);
});

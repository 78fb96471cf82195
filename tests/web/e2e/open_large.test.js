'use strict';
// Large project files through "Ouvrir un projet": where a worker can read them, one past
// a count bound is refused and one within the bounds handed over in slices, the page
// parsing neither whole; either opens as without workers. A tree of thousands of rows
// builds those in sight.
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
    if (document.querySelector('.toast')) document.querySelector('.toast').textContent = '';
    window.pageParses = 0;
    const parse = parseProject;
    window.parseProject = (text) => { window.pageParses++; return parse(text); };
  });
  await page.setInputFiles('#fProject', { name: 'projet.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(obj)) });
  await page.waitForFunction(() => { const t = document.querySelector('.toast'); return t && !t.hidden && /^Projet/.test(t.textContent); });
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

test('a file of 1.4 MB within the bounds opens the same with and without workers (then unparsed by the page), saved as opened', async () => {
  const file = bigProject({ bones: 41, keys: 40 * 1801, duration: 60 });
  // a long text and a list of lists, which the worker hands over apart
  file.S.events = [{ name: 'clap', audioData: 'data:audio/wav;base64,' + 'UklG'.repeat(40000) }];
  file.S.anims[0].deform = { s0: { a: [{ t: 0, v: Array.from({ length: 3000 }, (_, i) => i / 7) }] } };
  assert.ok(JSON.stringify(file).length > 1 << 20);
  const seen = [];
  for (const [init, parses] of [[undefined, 0], [NO_WORKERS, 1]]) {
    const page = await env.page({ storage: { tw_help_seen: '1' }, init });
    const r = await open(page, file);
    assert.equal(r.said, 'Projet ouvert.');
    assert.equal(r.parses, parses, init || 'with workers');
    assert.equal(r.unsaved, false);
    seen.push(r.S);
    assert.deepEqual(page.errors, []);
  }
  assert.equal(seen[0], seen[1]);
  const S = JSON.parse(seen[0]);
  assert.equal(S.anims[0].bones.b40.rotate.length, 1801);
  assert.equal(S.events[0].audioData.length, 160022);
  assert.equal(JSON.stringify(S.anims[0].deform), JSON.stringify(file.S.anims[0].deform));
});

test('lists of 2000 bones and 1000 events build the rows in sight, as high as when every row is built; a row clicked far down stays', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  assert.equal((await open(page, bigProject({ bones: 2000, events: 1000 }))).said, 'Projet ouvert.');
  const sight = (id) => page.evaluate((i) => {
    const list = $id(i), rows = list.querySelectorAll('.it');
    return { built: rows.length, last: list.lastElementChild.querySelector('.it:last-child')?.textContent || null, high: list.scrollHeight };
  }, id);
  const tails = { tree: 'nnos1999', evList: '♪ nnnev999' };
  for (const id of ['tree', 'evList']) {
    const first = await sight(id);
    assert.ok(first.built >= 1 && first.built <= 300, `${id}: ${first.built} rows built at first`);
    await page.evaluate((i) => $id(i).lastElementChild.scrollIntoView(), id);
    await page.waitForFunction((i) => $id(i).lastElementChild.dataset.built, id);
    const end = await sight(id);
    assert.equal(end.last, tails[id]);
    const allHigh = await page.evaluate((i) => {
      const L = longLists.get($id(i));
      L.boxes.forEach((b, k) => buildBlock(L, k));
      return [$id(i).querySelectorAll('.it').length, $id(i).scrollHeight];
    }, id);
    assert.deepEqual(allHigh, [{ tree: 2000, evList: 1000 }[id], first.high], id + ': every row, at the height the list had');
  }
  await page.evaluate(() => $id('tree').lastElementChild.scrollIntoView());
  await page.click('#tree .it >> text=nnos1999');
  await page.waitForFunction(() => V.sel && V.sel.id === 'b1999' && $id('tree').querySelector('.it.sel')?.textContent === 'nnos1999');
  assert.deepEqual(page.errors, []);
});

// The opened project's print is made before the open replaces anything: it must be
// the print of the project as opened, repairs included, or it would count as changed.
test('files the open repairs count as saved once opened; staging one leaves the open project as it was', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const bone = (id, parent) => ({ id, name: id, parent });
  const files = [
    ['nothing but bones', { bones: [bone('root', null), bone('b50', 'root')] }],
    ['a parent loop, a missing parent field, a piece without colour', {
      bones: [bone('root', null), bone('a', 'b'), bone('b', 'a'), { id: 'c', name: 'c' }],
      slots: [{ id: 's1', name: 's', bone: 'a', attachment: null, atts: {} }], anims: [{ name: 'x', duration: 1 }], skins: [{ name: 'default' }],
    }],
    ['many keys', bigProject({ bones: 4, keys: 9000, duration: 100 }).S],
  ];
  for (const [what, S] of files) {
    const obj = { format: 'tarnwick', version: 1, uid: 1, S, images: {}, ref: null };
    const kept = await page.evaluate(async (o) => {
      V.skin = 3;
      const before = [JSON.stringify(S), uid, V.skin];
      await stageProject(o);
      return JSON.stringify(before) === JSON.stringify([JSON.stringify(S), uid, V.skin]);
    }, obj);
    assert.ok(kept, what);
    const r = await open(page, obj);
    assert.match(r.said, /^Projet ouvert/, what);
    assert.equal(r.unsaved, false, what);
    assert.ok(await page.evaluate(() => samePrint(savedPrint, projectPrint())), what);
  }
  assert.deepEqual(page.errors, []);
});

'use strict';
// Meshes, weights and the cut by bones as a user makes them: pictures through the
// file chooser, bones drawn with tool B, the inspector's buttons, pixels read
// from the stage.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');
const { openEditor } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const editor = () => openEditor(env);

// A picture drawn by fn(ctx) on a w × h canvas, chosen through "+ Ajouter".
async function addPicture(page, name, w, h, draw) {
  const b64 = await page.evaluate(([w, h, draw]) => {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    new Function('g', draw)(cv.getContext('2d'));
    return cv.toDataURL('image/png').split(',')[1];
  }, [w, h, draw]);
  const n = await page.evaluate(() => S.slots.length);
  await page.setInputFiles('#fImg', [{ name, mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') }]);
  await page.waitForFunction((n) => S.slots.length === n + 1, n);
  await page.evaluate(() => frame());
}

const pt = (page, p) => page.evaluate((p) => pagePt(p), p);

async function dragWorld(page, from, to, steps = 6) {
  const a = await pt(page, from), b = await pt(page, to);
  await page.mouse.move(a[0], a[1]);
  await page.mouse.down();
  await page.mouse.move(b[0], b[1], { steps });
  await page.mouse.up();
  await page.evaluate(() => frame());
}

// Bones drawn with tool B, each from the end of the last one.
async function drawBones(page, points) {
  await page.keyboard.press('b');
  for (let i = 0; i + 1 < points.length; i++) await dragWorld(page, points[i], points[i + 1]);
  await page.keyboard.press('v');
}

const steps = (page) => page.evaluate(() => undoS.length);
const inspField = (page, label) => page.locator('#insp label.f', { hasText: label }).first().locator('input, select');
const treeRow = (page, name) => page.locator('#tree .it', { hasText: new RegExp('^' + name + '$') });
const near = (a, b, eps = 40) => a.every((v, i) => Math.abs(v - b[i]) <= eps);
const RED = [220, 40, 40, 255], BLUE = [40, 60, 220, 255];

test('a tail: to a mesh, bound to two ticked bones, bends with the tip bone; a brush stroke changes weights near the pointer only', async () => {
  const page = await editor();
  await addPicture(page, 'queue.png', 200, 40, "g.fillStyle = 'rgb(220,40,40)'; g.fillRect(0, 0, 100, 40); g.fillStyle = 'rgb(40,60,220)'; g.fillRect(100, 0, 100, 40);");
  await page.evaluate(() => { V.zoom = 1.5; V.panX = -150; V.panY = 0; req(); return frame(); });
  await drawBones(page, [[0, 20], [100, 20], [200, 20]]);
  assert.deepEqual(await page.evaluate(() => S.bones.map((b) => b.name)), ['root', 'os', 'os_2']);

  await treeRow(page, 'queue').click();
  await inspField(page, 'Colonnes').fill('8');
  await inspField(page, 'Lignes').fill('2');
  let n = await steps(page);
  await page.click('#insp button:text-is("Convertir en maillage")');
  assert.equal(await steps(page), n + 1);
  assert.deepEqual(await page.evaluate(() => { const a = S.slots[0].atts.queue; return [a.type, a.cols, a.rows, a.uvs.length / 2]; }), ['mesh', 8, 2, 27]);
  assert.equal(await page.textContent('.toast'), "Maillage créé. Lie-le aux os pour qu'il se plie.");

  for (const name of ['os', 'os_2']) await page.locator('#insp .bindList label', { hasText: new RegExp('^' + name + '$') }).locator('input').check();
  n = await steps(page);
  await page.click('#insp button:text-is("Lier aux os cochés")');
  assert.equal(await steps(page), n + 1);
  assert.equal(await page.textContent('.toast'), 'Maillage lié : il suit maintenant les os.');
  assert.match(await page.textContent('#insp'), /Lié à : os, os_2/);
  await page.click('#bBones');
  await page.evaluate(() => frame());

  await page.click('#mAnim');
  await treeRow(page, 'os_2').click();
  assert.ok(near(await page.evaluate(() => pixel([190, 20])), BLUE), 'the far end before');
  n = await steps(page);
  await inspField(page, 'Rotation +').fill('60');
  await inspField(page, 'Rotation +').press('Enter');
  await page.evaluate(() => frame());
  assert.equal(await steps(page), n + 1);
  const bent = await page.evaluate(() => {
    const at = (d) => [100 + d * Math.cos(Math.PI / 3), 20 + d * Math.sin(Math.PI / 3)];
    return { far: pixel([190, 20]), along: pixel(at(85)), mid: pixel(at(50)), root: pixel([20, 20]) };
  });
  await screenshot(page, 'mesh-bent.png');
  assert.ok(!near(bent.far, BLUE), 'the far end left its place: ' + bent.far);
  assert.ok(near(bent.along, BLUE) && near(bent.mid, BLUE), 'blue pixels lie along the bend: ' + JSON.stringify(bent));
  assert.ok(near(bent.root, RED), 'the base stays');

  // Weight brush in Construction mode: one stroke, one undo step.
  await page.click('#mSetup');
  await page.keyboard.press('w');
  await treeRow(page, 'queue').click();
  assert.match(await page.textContent('#insp'), /Peinture des poids/);
  await inspField(page, 'Os à peindre').selectOption({ label: 'os_2 ●' });
  const before = await page.evaluate(() => JSON.stringify(S.slots[0].atts.queue.weights));
  n = await steps(page);
  const at = await pt(page, [25, 20]);
  await page.mouse.move(at[0], at[1]);
  await page.mouse.down();
  await page.mouse.move(at[0] + 4, at[1], { steps: 4 });
  await page.mouse.up();
  assert.equal(await steps(page), n + 1, 'one stroke, one step');
  const changes = await page.evaluate(([before, at]) => {
    const b = document.getElementById('stage').getBoundingClientRect();
    const w0 = JSON.parse(before), s = S.slots[0], att = s.atts.queue;
    const w = meshWorld(s, att, computePose(false, 0));
    return w0.map((l, i) => {
      const p = w2s([w[2 * i], w[2 * i + 1]]);
      return { d: Math.hypot(p[0] + b.left - at[0], p[1] + b.top - at[1]), changed: JSON.stringify(l) !== JSON.stringify(att.weights[i]) };
    });
  }, [before, at]);
  assert.ok(changes.some((c) => c.changed), 'some weights changed');
  assert.ok(changes.every((c) => !c.changed || c.d <= 44), 'only within the brush: ' + JSON.stringify(changes));
  assert.deepEqual(page.errors, []);
});

test('"Découper cette image" cuts a whole character into three pieces that draw as before; Ctrl+Z brings the picture back', async () => {
  const page = await editor();
  await addPicture(page, 'perso.png', 120, 200, `
    g.fillStyle = 'rgb(230,190,60)'; g.beginPath(); g.arc(60, 35, 30, 0, 7); g.fill();
    g.fillStyle = 'rgb(60,140,220)'; g.fillRect(35, 65, 50, 100);
    g.fillStyle = 'rgb(200,60,90)'; g.fillRect(85, 70, 30, 90);`);
  await page.evaluate(() => { fit(); return frame(); });
  // The picture lies over x 0..120, y 0..200 (y up): head on top, torso, arm on the right.
  await drawBones(page, [[60, 40], [60, 130]]);
  await treeRow(page, 'root').click();
  await drawBones(page, [[60, 145], [60, 185]]);
  await treeRow(page, 'root').click();
  await drawBones(page, [[100, 125], [100, 45]]);
  assert.equal(await page.evaluate(() => S.bones.length), 4);
  await page.click('#bBones');
  // Without the selection's outline, as the cut leaves it; the pictures stay in the page.
  await treeRow(page, 'perso').click();
  assert.equal(await inspField(page, 'Chevauch.').inputValue(), '12');
  await page.evaluate(() => { V.sel = null; window.before = stageImage().data; });
  await treeRow(page, 'perso').click();
  const n = await steps(page);
  await page.click('#insp button:text-is("Découper cette image")');
  await page.waitForFunction(() => document.querySelector('.toast').textContent.includes('pièces créées'));
  assert.equal(await page.textContent('.toast'), '3 pièces créées et rattachées à leurs os.');
  assert.equal(await steps(page), n + 1);
  assert.deepEqual(await page.evaluate(() => S.slots.map((s) => [s.name, boneById(s.bone).name])), [['piece', 'os'], ['piece_2', 'os_2'], ['piece_3', 'os_3']]);
  const [off, all] = await page.evaluate(async () => {
    await frame();
    V.sel = null;
    const a = stageImage().data, b = window.before;
    let n = 0;
    for (let i = 0; i < b.length; i += 4) if (Math.abs(b[i] - a[i]) + Math.abs(b[i + 1] - a[i + 1]) + Math.abs(b[i + 2] - a[i + 2]) > 60) n++;
    return [n, b.length / 4];
  });
  await screenshot(page, 'mesh-cut.png');
  assert.ok(off < all / 1000, `pixels that moved: ${off} of ${all}`);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => S.slots.map((s) => s.name)), ['perso']);
  assert.deepEqual(page.errors, []);
});

test('with a bound mesh selected, the weights tool shows its painting section at once, by key and by button', async () => {
  const page = await editor();
  await page.evaluate(() => {
    S.bones.push({ id: 'b1', name: 'queue_os', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 50 });
    const infl = [{ b: 'b1', w: 1, lx: 0, ly: 0 }];
    S.slots.push({ id: 's1', name: 'queue', bone: 'root', attachment: 'm', atts: { m: {
      type: 'mesh', image: 'x', uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], verts: null,
      weights: [infl, [{ ...infl[0], lx: 10 }], [{ ...infl[0], ly: 10 }]] } } });
    ensureModel();
    V.sel = { kind: 'slot', id: 's1' };
    refreshAll();
  });
  const painting = () => page.evaluate(() => {
    const h = [...document.querySelectorAll('#insp h3')].some((e) => e.textContent === 'Peinture des poids');
    const sel = [...document.querySelectorAll('#insp label.f')].find((l) => l.textContent.startsWith('Os à peindre'));
    return [h, sel ? sel.querySelector('select').value : null];
  });
  assert.deepEqual(await painting(), [false, null]);
  await page.keyboard.press('w');
  assert.deepEqual(await painting(), [true, 'b1'], 'W');
  await page.keyboard.press('v');
  assert.deepEqual(await painting(), [false, null], 'another tool');
  await page.click('#tools [data-t="weights"]');
  assert.deepEqual(await painting(), [true, 'b1'], 'the toolbox button');
  assert.deepEqual(page.errors, []);
});

// n bones b1 … bn (from the root, or each under the one before when `chain`) and an
// unbound mesh piece, selected: its inspector shows the bone checklist.
async function checklistEditor(n, chain) {
  const page = await editor();
  await page.evaluate(([n, chain]) => {
    for (let i = 1; i <= n; i++) {
      const parent = chain && i > 1 ? 'b' + (i - 1) : 'root';
      S.bones.push({ id: 'b' + i, name: 'os_' + i, parent, x: chain ? 2 : 0, y: chain ? 0 : 10 * i, rotation: 0, scaleX: 1, scaleY: 1, length: chain ? 2 : 40 });
    }
    S.slots.push({ id: 's1', name: 'queue', bone: 'root', attachment: 'm', atts: { m: {
      type: 'mesh', image: 'x', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], hull: 3, verts: [0, 0, 10, 0, 0, 10], weights: null } } });
    ensureModel();
    V.sel = { kind: 'slot', id: 's1' };
    refreshAll();
  }, [n, chain]);
  return page;
}

test('the bone checklist of a mesh keeps its rows whole with 15 bones and scrolls to the last, which binds', async () => {
  const page = await checklistEditor(15, false);
  const list = page.locator('#insp .bindList');
  const rows = await list.locator('label').evaluateAll((ls) => ls.map((l) => {
    const r = l.getBoundingClientRect(), b = l.querySelector('input').getBoundingClientRect();
    return { h: r.height, boxInside: b.top >= r.top - 0.5 && b.bottom <= r.bottom + 0.5, box: b.height };
  }));
  assert.equal(rows.length, 16, 'the root and 15 bones');
  for (const r of rows) {
    assert.ok(r.h >= r.box + 4 && r.boxInside, 'a row as tall as its box and margins: ' + JSON.stringify(r));
    assert.ok(Math.abs(r.h - rows[0].h) < 0.5, 'every row alike');
  }
  const [scroll, client] = await list.evaluate((e) => [e.scrollHeight, e.clientHeight]);
  assert.ok(scroll > client, `the list scrolls: ${scroll} > ${client}`);

  // The wheel over the list brings the last bone up; a real click ticks it.
  const lb = await list.boundingBox();
  await page.mouse.move(lb.x + lb.width / 2, lb.y + lb.height / 2);
  await page.mouse.wheel(0, 2000);
  await page.waitForFunction(() => { const e = document.querySelector('#insp .bindList'); return e.scrollTop + e.clientHeight >= e.scrollHeight - 1; });
  const last = list.locator('label', { hasText: /^os_15$/ }).locator('input');
  const bb = await last.boundingBox();
  assert.ok(bb.y >= lb.y && bb.y + bb.height <= lb.y + lb.height, 'the last box shows whole inside the list');
  await page.mouse.click(bb.x + bb.width / 2, bb.y + bb.height / 2);
  assert.equal(await last.isChecked(), true);
  await screenshot(page, 'mesh-bone-checklist.png');
  await page.click('#insp button:text-is("Lier aux os cochés")');
  assert.deepEqual(await page.evaluate(() => [...weightBones(S.slots[0].atts.m)]), ['b15']);
  assert.deepEqual(page.errors, []);
});

test('a checklist of 2000 bones builds the rows in sight; "Tout cocher" ticks them all, a box unticked far down stays out of the bind', async () => {
  const page = await checklistEditor(1999, true);
  const list = page.locator('#insp .bindList');
  assert.ok(await list.locator('label').count() < 2000, 'rows out of sight are not built');
  await page.click('#insp button:text-is("Tout cocher")');
  await list.evaluate((e) => { e.scrollTop = e.scrollHeight; });
  const far = list.locator('label', { hasText: /^os_1990$/ }).locator('input');
  await far.waitFor();
  assert.equal(await far.isChecked(), true, 'a row built after the ticking shows it');
  await far.uncheck();
  await page.evaluate(() => {
    const bind = PIECE_OPS.bindMesh;
    PIECE_OPS.bindMesh = (s, name, ids) => { window.askedIds = ids; return bind(s, name, ids); };
  });
  await page.click('#insp button:text-is("Lier aux os cochés")');
  const asked = await page.evaluate(() => window.askedIds);
  assert.equal(asked.length, 1999);
  assert.deepEqual([asked[0], asked[1998], asked.includes('b1990')], ['root', 'b1999', false]);
  assert.ok(await page.evaluate(() => Array.isArray(S.slots[0].atts.m.weights)), 'the mesh is bound');
  assert.deepEqual(page.errors, []);
});

'use strict';
// Stage gestures and panels in the page: gestures are computed from the page's
// own w2s, state read from the page, pixels read from the stage canvas.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

async function editor() {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.waitForFunction(() => typeof w2s === 'function' && document.querySelector('#tree .it'));
  await page.evaluate(() => {
    window.frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // page point of a world point, and the stage pixel there
    window.pagePt = (p) => { const b = document.getElementById('stage').getBoundingClientRect(), s = w2s(p); return [b.left + s[0], b.top + s[1]]; };
    window.pixel = (p) => {
      const cv = document.getElementById('stage'), s = w2s(p), r = devicePixelRatio || 1;
      return Array.from(cv.getContext('2d').getImageData(Math.round(s[0] * r), Math.round(s[1] * r), 1, 1).data);
    };
    window.png = (w, h, col) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const cx = cv.getContext('2d');
      cx.fillStyle = col; cx.fillRect(0, 0, w, h);
      return cv.toDataURL('image/png').split(',')[1];
    };
  });
  return page;
}

async function dragPage(page, from, to, steps = 6) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps });
  await page.mouse.up();
  await page.evaluate(() => frame());
}

const pt = (page, p) => page.evaluate((p) => pagePt(p), p);
const RED = [220, 30, 30, 255], BLUE = [30, 60, 220, 255];
const close = (a, b, eps = 3) => a.every((v, i) => Math.abs(v - b[i]) <= eps);

async function addPictures(page) {
  const files = await page.evaluate(() => [['rouge.png', png(60, 40, 'rgb(220,30,30)')], ['bleu.png', png(50, 80, 'rgb(30,60,220)')]]);
  await page.setInputFiles('#fImg', files.map(([name, b64]) => ({ name, mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') })));
  await page.waitForFunction(() => S.slots.length === 2 && document.querySelectorAll('#lib .th').length === 2);
  await page.evaluate(() => frame());
}

test('two pictures through the library: thumbnails, tree rows, the notice, drawn in place; a drag undoes in one step', async () => {
  const page = await editor();
  await page.click('#bAddImg').catch(() => {}); // opens the chooser: nothing to see headless
  await addPictures(page);
  const seen = await page.evaluate(() => ({
    thumbs: [...document.querySelectorAll('#lib .th')].map((t) => t.title),
    rows: [...document.querySelectorAll('#tree .it')].map((r) => r.textContent),
    hint: document.getElementById('libHint').hidden,
    toast: document.querySelector('.toast').textContent,
    centres: S.slots.map((s) => [s.atts[s.attachment].x, s.atts[s.attachment].y]),
  }));
  assert.deepEqual(seen.thumbs, ['rouge', 'bleu']);
  assert.deepEqual(seen.rows, ['root', 'bleu', 'rouge'], 'the front piece first under its bone');
  assert.equal(seen.hint, true);
  assert.equal(seen.toast, '2 image(s) ajoutée(s). Place-les pour assembler ton personnage.');
  const [red, blue] = seen.centres;
  assert.ok(close(await page.evaluate((p) => pixel(p), red), RED), 'red piece drawn at its place');
  assert.ok(close(await page.evaluate((p) => pixel(p), blue), BLUE), 'blue piece drawn at its place');

  const zoom = await page.evaluate(() => V.zoom);
  const from = await pt(page, red);
  await dragPage(page, from, [from[0] + 30, from[1] - 20]);
  const after = await page.evaluate(() => ({ x: S.slots[0].atts.rouge.x, y: S.slots[0].atts.rouge.y, steps: undoS.length, sel: V.sel }));
  assert.ok(Math.abs(after.x - (red[0] + 30 / zoom)) < 0.01 && Math.abs(after.y - (red[1] + 20 / zoom)) < 0.01, JSON.stringify(after));
  assert.deepEqual(after.sel, { kind: 'slot', id: (await page.evaluate(() => S.slots[0].id)) });
  assert.ok(close(await page.evaluate((p) => pixel(p), [after.x, after.y]), RED), 'drawn where it was dropped');
  await page.click('#bUndo');
  const back = await page.evaluate(() => ({ x: S.slots[0].atts.rouge.x, y: S.slots[0].atts.rouge.y, steps: undoS.length }));
  assert.deepEqual(back, { x: red[0], y: red[1], steps: after.steps - 1 }, 'one undo step for the whole drag');
  await screenshot(page, 'stage-pictures.png');
  assert.deepEqual(page.errors, []);
});

test('the bone tool draws chained bones; attaching a piece to a bone moves nothing on screen', async () => {
  const page = await editor();
  await addPictures(page);
  await page.click('#tools [data-t="bone"]');
  assert.equal(await page.textContent('#hudTool'), 'Créer un os');
  await page.evaluate(() => selectItem('', null));
  const w = await page.evaluate(() => S.slots.map((s) => s.atts[s.attachment]).map((a) => [a.x, a.y]));
  const a = [w[0][0] - 60, w[0][1] - 80], b = [a[0] + 50, a[1] + 40], c = [b[0] + 20, b[1] + 70];
  await dragPage(page, await pt(page, a), await pt(page, b));
  await dragPage(page, await pt(page, b), await pt(page, c));
  const bones = await page.evaluate(() => S.bones.map((x) => ({ name: x.name, parent: x.parent, length: x.length })));
  const zoom = await page.evaluate(() => V.zoom);
  const firstId = await page.evaluate(() => S.bones[1].id);
  assert.deepEqual(bones.map((x) => [x.name, x.parent]), [['root', null], ['os', 'root'], ['os_2', firstId]], 'the new bone is selected, so the next one chains');
  assert.ok(Math.abs(bones[1].length - Math.hypot(50, 40)) < 1 / zoom + 0.01, `first length ${bones[1].length}`);
  const tip = await page.evaluate(() => { const P = computePose(false, 0), b = S.bones[2], W = P.world[b.id]; return [W[0] * b.length + W[4], W[1] * b.length + W[5]]; });
  assert.ok(Math.hypot(tip[0] - c[0], tip[1] - c[1]) < 1.5 / zoom, `second tip ${tip}`);
  const click = await pt(page, [c[0] + 100, c[1]]);
  await dragPage(page, click, click, 1);
  const third = await page.evaluate(() => { const b = S.bones[S.bones.length - 1]; return { name: b.name, parent: b.parent, length: b.length, prev: S.bones[2].id }; });
  assert.deepEqual([third.name, third.parent], ['os_3', third.prev]);
  assert.ok(Math.abs(third.length - 40 / zoom) < 0.01, 'a click draws 40 screen pixels');

  // the red piece onto the turned second bone
  await page.click('#tools [data-t="move"]');
  await page.evaluate(() => { V.showBones = false; selectItem('slot', S.slots[0].id); });
  await page.evaluate(() => frame());
  await page.evaluate(() => { const cv = document.getElementById('stage'); window.before = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data; });
  const boneId = await page.evaluate(() => S.bones[2].id);
  await page.selectOption('#insp label.f:nth-of-type(2) select', boneId);
  await page.evaluate(() => frame());
  const state = await page.evaluate(() => ({ bone: S.slots[0].bone, rot: S.slots[0].atts.rouge.rotation, steps: undoS.length }));
  assert.equal(state.bone, boneId);
  assert.notEqual(state.rot, 0, 'the placement was re-expressed under the turned bone');
  const off = await page.evaluate(() => {
    const cv = document.getElementById('stage'), now = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    let n = 0;
    for (let i = 0; i < now.length; i += 4) {
      if (Math.max(Math.abs(now[i] - before[i]), Math.abs(now[i + 1] - before[i + 1]), Math.abs(now[i + 2] - before[i + 2]), Math.abs(now[i + 3] - before[i + 3])) > 24) n++;
    }
    return n;
  });
  assert.ok(off < 20, `pixels that moved: ${off}`);
  assert.deepEqual(page.errors, []);
});

test('the IK tool pulls a three-bone arm tip onto the pointer; the chain-length chip cycles', async () => {
  const page = await editor();
  await page.evaluate(() => {
    const b = (id, parent, x, rotation, length) => ({ id, name: id, parent, x, y: 0, rotation, scaleX: 1, scaleY: 1, length });
    S.bones = [S.bones[0], b('upper', 'root', 0, 0, 120), b('fore', 'upper', 120, 0, 100), b('hand', 'fore', 100, 0, 40)];
    S.bones[1].y = 100;
    refreshAll();
    V.zoom = 1; V.panX = -100; V.panY = -100;
  });
  await page.click('#tools [data-t="ik"]');
  assert.equal(await page.isHidden('#bIkLen'), false, 'the chip shows with the IK tool');
  const labels = [];
  for (let i = 0; i < 3; i++) { await page.click('#bIkLen'); labels.push([await page.textContent('#bIkLen'), await page.evaluate(() => V.ikLen)]); }
  assert.deepEqual(labels, [['Chaîne IK : 3 os', 3], ['Chaîne IK : 4 os', 4], ['Chaîne IK : 2 os', 2]]);
  await page.click('#bIkLen');

  const from = await pt(page, [255, 100]); // near the hand's tip (260, 100)
  const to = await pt(page, [150, 250]);
  await dragPage(page, from, to, 12);
  const r = await page.evaluate(() => {
    const target = s2w(hoverPt[0], hoverPt[1]);
    const P = computePose(false, 0), W = P.world.hand;
    return { target, tip: [W[0] * 40 + W[4], W[1] * 40 + W[5]], sel: V.sel, steps: undoS.length,
      upper: boneById('upper').rotation, tipScreen: w2s([W[0] * 40 + W[4], W[1] * 40 + W[5]]), hover: hoverPt };
  });
  const miss = Math.hypot(r.tipScreen[0] - r.hover[0], r.tipScreen[1] - r.hover[1]);
  assert.ok(miss < 0.5, `tip ${miss} px from the pointer`);
  assert.deepEqual(r.sel, { kind: 'bone', id: 'hand' });
  assert.notEqual(r.upper, 0, 'a chain of three turns the upper arm too');
  assert.equal(r.steps, 1);
  await screenshot(page, 'stage-ik.png');
  assert.deepEqual(page.errors, []);
});

'use strict';
// Stage gestures and panels in the page: gestures are computed from the page's
// own w2s, state read from the page, pixels read from the stage canvas.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');
const { openEditor } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const editor = () => openEditor(env);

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
  await page.evaluate(() => { window.before = stageImage().data; });
  const boneId = await page.evaluate(() => S.bones[2].id);
  await page.selectOption('#insp label.f:nth-of-type(2) select', boneId);
  await page.evaluate(() => frame());
  const state = await page.evaluate(() => ({ bone: S.slots[0].bone, rot: S.slots[0].atts.rouge.rotation, steps: undoS.length }));
  assert.equal(state.bone, boneId);
  assert.notEqual(state.rot, 0, 'the placement was re-expressed under the turned bone');
  const off = await page.evaluate(() => {
    const now = stageImage().data;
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

test("after \"+ IK\", a drag from the limb's half of the target's sight moves the target, keyed, and the arm follows", async () => {
  const page = await editor();
  await page.evaluate(() => {
    const b = (id, parent, x, y, rotation, length) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
    // the arm's tip at (220, 100); another arm crosses 4 px from it
    S.bones = [S.bones[0], b('upper', 'root', 0, 100, 0, 120), b('fore', 'upper', 120, 0, 0, 100), b('other', 'root', 216, 40, 90, 120)];
    refreshAll();
    V.zoom = 1; V.panX = -100; V.panY = -100;
    req();
  });
  await page.locator('#tree .it', { hasText: /^fore$/ }).click();
  await page.click('#bAddIK');
  assert.equal(await page.textContent('.toast'), 'Contrainte IK créée : déplace l\'os « cible_fore » et le membre suit.');
  await page.click('#mAnim');
  await page.evaluate(() => frame());
  // on the forearm, 3 px from the other arm, 7 px from the target's centre
  await dragPage(page, await pt(page, [213, 100]), await pt(page, [170, 160]), 10);
  const r = await page.evaluate(() => {
    const P = computePose(true, V.time), W = P.world.fore;
    return { keyed: Object.keys(curAnim().bones), sel: boneById(V.sel.id).name, tip: [W[0] * 100 + W[4], W[1] * 100 + W[5]],
      target: [P.world[V.sel.id][4], P.world[V.sel.id][5]], steps: undoS.length };
  });
  assert.equal(r.sel, 'cible_fore');
  assert.equal(r.keyed.length, 1, 'one bone keyed: ' + r.keyed);
  assert.equal(await page.evaluate((id) => boneById(id).name, r.keyed[0]), 'cible_fore');
  // moved by the pointer's own move, grabbed 7 px off its centre
  assert.ok(Math.hypot(r.target[0] - 177, r.target[1] - 160) < 1, 'the target moved with the pointer: ' + r.target);
  assert.ok(Math.hypot(r.tip[0] - r.target[0], r.tip[1] - r.target[1]) < 1, 'the forearm reaches it: ' + r.tip);
  assert.equal(r.steps, 2, '"+ IK", then the drag');
  await screenshot(page, 'stage-ik-target.png');
  assert.deepEqual(page.errors, []);
});

const fieldIn = (label) => `#insp label.f:has(> span:text-is("${label}")) input`;

async function setField(page, label, text) {
  await page.fill(fieldIn(label), text);
  await page.press(fieldIn(label), 'Tab');
}

test('inspector fields: an emptied number changes nothing, lengths stay positive, names stay text and unique', async () => {
  const page = await editor();
  const evil = '<img src=x onerror="window.hacked = 1">';
  await page.evaluate((evil) => {
    const b = (id, name, x) => ({ id, name, parent: 'root', x, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 50 });
    S.bones.push(b('b1', 'bras', 12), b('b2', evil, 0));
    S.anims[0].bones.b1 = { scale: [{ t: 0, c: 'smooth', x: 1.2, y: 0.8 }] };
    refreshAll();
    selectItem('bone', 'b1');
  }, evil);
  const tree = await page.evaluate(() => ({ rows: [...document.querySelectorAll('#tree .it')].map((r) => r.textContent), imgs: document.querySelectorAll('#tree img').length }));
  assert.deepEqual(tree, { rows: ['root', 'bras', evil], imgs: 0 }, 'a name is shown as text, never as markup');

  await setField(page, 'X', '');
  assert.deepEqual(await page.evaluate(() => [boneById('b1').x, undoS.length]), [12, 0]);
  assert.equal(await page.inputValue(fieldIn('X')), '12', 'the field shows the value again');
  await setField(page, 'Longueur', '-20');
  assert.deepEqual(await page.evaluate(() => [boneById('b1').length, undoS.length]), [0, 1]);
  await setField(page, 'Nom', '  ');
  assert.equal(await page.evaluate(() => boneById('b1').name), 'bras', 'an emptied name keeps the old one');
  await setField(page, 'Nom', evil);
  assert.equal(await page.evaluate(() => boneById('b1').name), evil + '_2');

  await page.click('#mAnim');
  assert.deepEqual(await page.evaluate(() => [V.mode, document.getElementById('hudMode').textContent, document.getElementById('hudMode').classList.contains('anim')]),
    ['anim', 'Animation', true]);
  assert.equal(await page.inputValue(fieldIn('Échelle ×')), '1.2');
  await setField(page, 'Échelle ×', '1.5');
  assert.deepEqual(await page.evaluate(() => S.anims[0].bones.b1.scale.map((k) => [k.t, k.x, k.y])), [[0, 1.5, 1.5]]);
  await page.click('#tools [data-t="deform"]');
  await page.click('#mSetup');
  assert.deepEqual(await page.evaluate(() => [V.mode, V.tool, document.getElementById('hudTool').textContent]), ['setup', 'move', 'Déplacer']);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(page.errors, []);
});

test('reference picture, dropping files, wheel zoom and a cancelled pointer', async () => {
  const page = await editor();
  const b64 = await page.evaluate(() => png(300, 900, 'rgb(0,0,0)'));
  await page.fill('#refScale', '');
  await page.setInputFiles('#fRef', { name: 'modele.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') });
  await page.waitForFunction(() => ref && ref.w === 300);
  const framed = await page.evaluate(() => {
    const b = document.getElementById('stage').getBoundingClientRect(), top = w2s([0, 900]), bottom = w2s([0, 0]);
    return { scale: ref.scale, inside: top[1] >= 0 && bottom[1] <= b.height };
  });
  assert.deepEqual(framed, { scale: 1, inside: true });

  const drop = await page.evaluate(async (b64) => {
    const wrap = document.getElementById('stageWrap'), shown = () => !document.getElementById('drop').hidden;
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'posé.png', { type: 'image/png' }));
    const fire = (type) => wrap.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    fire('dragover');
    const over = shown();
    fire('dragleave');
    const left = shown();
    fire('dragover');
    fire('drop');
    await new Promise((r) => { const t = setInterval(() => { if (S.slots.length) { clearInterval(t); r(); } }, 10); });
    return { over, left, after: shown(), slots: S.slots.length };
  }, b64);
  assert.deepEqual(drop, { over: true, left: false, after: false, slots: 1 });

  const z0 = await page.evaluate(() => V.zoom);
  const mid = await pt(page, [0, 300]);
  await page.mouse.move(mid[0], mid[1]);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction((z0) => V.zoom !== z0, z0);
  const wheel = await page.evaluate(() => ({ zoom: V.zoom, scroll: document.scrollingElement.scrollTop }));
  assert.ok(Math.abs(wheel.zoom / z0 - Math.exp(-0.15)) < 1e-9 && wheel.scroll === 0, JSON.stringify(wheel));

  await page.evaluate(() => { S.bones.push({ id: 'b9', name: 'os', parent: 'root', x: 0, y: 200, rotation: 0, scaleX: 1, scaleY: 1, length: 100 }); refreshAll(); });
  await page.evaluate(() => frame());
  const on = await pt(page, [50, 200]);
  await page.mouse.move(on[0], on[1]);
  await page.mouse.down();
  await page.mouse.move(on[0] + 20, on[1], { steps: 2 });
  await page.evaluate(() => document.getElementById('stage').dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, bubbles: true })));
  const x = await page.evaluate(() => [drag, boneById('b9').x]);
  await page.mouse.move(on[0] + 80, on[1], { steps: 2 });
  await page.mouse.up();
  assert.deepEqual(x[0], null, 'the gesture ended');
  assert.equal(await page.evaluate(() => boneById('b9').x), x[1], 'later moves change nothing');
  assert.deepEqual(page.errors, []);
});

test('the piece page hands its mesh and cutting controls to the operations once they are registered', async () => {
  const page = await editor();
  await page.evaluate(() => {
    window.calls = [];
    PIECE_OPS.makeMesh = (s, n, c, r) => calls.push(['makeMesh', s.id, n, c, r]);
    PIECE_OPS.bindMesh = (s, n, ids) => calls.push(['bindMesh', s.id, n, ids]);
    PIECE_OPS.meshToRegion = (s, n) => calls.push(['meshToRegion', s.id, n]);
    PIECE_OPS.cutSlotByBones = (s, n, m) => { calls.push(['cut', s.id, n, m]); return Promise.resolve(3); };
    S.bones.push({ id: 'b1', name: 'os', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 50 });
    S.slots.push({ id: 's1', name: 'corps', bone: 'root', attachment: 'corps', atts: { corps: { type: 'region', image: 'corps', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
    S.slots.push({ id: 's2', name: 'queue', bone: 'root', attachment: 'queue', atts: { queue: { type: 'mesh', image: 'queue', cols: 1, rows: 2, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [], verts: [0, 0, 1, 0, 1, 1, 0, 1], weights: null } } });
    S.anims[0].deform.s2 = { queue: [{ t: 0, c: 'smooth', o: [] }] };
    refreshAll();
    selectItem('slot', 's1');
  });
  await page.fill(fieldIn('Chevauch.'), '');
  await page.fill(fieldIn('Colonnes'), '5');
  await page.click('#insp button:text-is("Découper cette image")');
  await page.waitForFunction(() => document.querySelector('.toast').textContent.startsWith('3 '));
  await page.click('#insp button:text-is("Convertir en maillage")');
  await page.evaluate(() => selectItem('slot', 's2'));
  assert.match(await page.textContent('#insp'), /1×2 cases, 4 points\. Non lié \(déformable avec l'outil D\)\./);
  await page.click('#insp button:text-is("Lier aux os cochés")');
  const refused = await page.evaluate(() => [document.querySelector('.toast').textContent, undoS.length]);
  await page.check('#insp .bindList label:has(span:text-is("os")) input');
  await page.click('#insp button:text-is("Lier aux os cochés")');
  await page.click('#insp button:text-is("Revenir en image")');
  const r = await page.evaluate(() => ({ calls, steps: undoS.length, deform: S.anims[0].deform.s2 }));
  assert.deepEqual(refused, ['Coche au moins un os.', 1]);
  assert.deepEqual(r.calls, [['cut', 's1', 'corps', 12], ['makeMesh', 's1', 'corps', 5, 4], ['bindMesh', 's2', 'queue', ['b1']], ['meshToRegion', 's2', 'queue']]);
  assert.equal(r.steps, 3, 'the cut takes its own snapshot; each other command one');
  assert.deepEqual(r.deform, {}, 'deform keys go with the mesh');
  assert.deepEqual(page.errors, []);
});

test('the piece page: the shown image is the setup choice or a stepped key, and a variant can be removed', async () => {
  const page = await editor();
  await page.evaluate(() => {
    const r = (image) => ({ type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 });
    S.slots.push({ id: 's1', name: 'yeux', bone: 'root', attachment: 'ouverts', atts: { ouverts: r('ouverts'), fermes: r('fermes'), clin: r('clin') } });
    refreshAll();
    selectItem('slot', 's1');
  });
  const pick = (label, value) => page.selectOption(`#insp label.f:has(> span:text-is("${label}")) select`, value);
  await pick('Visible', '');
  assert.equal(await page.evaluate(() => S.slots[0].attachment), null, '"(aucune)" hides the piece');
  await pick('Visible', 'fermes');
  await page.click('#insp button:text-is("Retirer clin")');
  assert.deepEqual(await page.evaluate(() => [S.slots[0].attachment, Object.keys(S.slots[0].atts)]), ['fermes', ['ouverts', 'fermes']]);
  assert.equal(await page.locator('#insp button:text-is("Retirer fermes")').count(), 0, 'the setup image cannot be removed');
  await page.click('#mAnim');
  await page.evaluate(() => { V.time = 0.5; refreshPanels(true); });
  await pick('Image à 0.50s', 'ouverts');
  await page.evaluate(() => { V.time = 1; refreshPanels(true); });
  await pick('Image à 1.00s', '');
  const r = await page.evaluate(() => ({ keys: S.anims[0].slots.s1, setup: S.slots[0].attachment, steps: undoS.length }));
  assert.deepEqual(r, { keys: [{ t: 0.5, c: 'stepped', name: 'ouverts' }, { t: 1, c: 'stepped', name: null }], setup: 'fermes', steps: 5 });
  assert.deepEqual(page.errors, []);
});

'use strict';
// Constraints, masks, skins and events through the left column and the inspector,
// as a user makes them; then the Spine export of what was built, read back the
// way a 4.2 runtime reads it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');
const { addStageHelpers } = require('../lib/stage_image.js');
const { Rig } = require('../unit/spine_check.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

// Every play() of an audio element is recorded with its source.
function recordPlays() {
  window.played = [];
  HTMLMediaElement.prototype.play = function () { window.played.push(this.src); return Promise.resolve(); };
}

async function editor() {
  const page = await env.page({ storage: { tw_help_seen: '1' }, init: recordPlays });
  await page.waitForFunction(() => typeof w2s === 'function' && document.querySelector('#tree .it'));
  await addStageHelpers(page);
  return page;
}

const pt = (page, p) => page.evaluate((p) => pagePt(p), p);
const steps = (page) => page.evaluate(() => undoS.length);
const toastText = (page) => page.textContent('.toast');
const treeRow = (page, name) => page.locator('#tree .it', { hasText: new RegExp('^' + name + '$') });
const inspField = (page, label) => page.locator('#insp label.f', { hasText: label }).first().locator('input, select');
const inspBtn = (page, text) => page.locator('#insp button', { hasText: new RegExp('^' + text.replace(/[+()]/g, '\\$&') + '$') });

async function dragWorld(page, from, to, stepsN = 8) {
  const a = await pt(page, from), b = await pt(page, to);
  await page.mouse.move(a[0], a[1]);
  await page.mouse.down();
  await page.mouse.move(b[0], b[1], { steps: stepsN });
  await page.mouse.up();
  await page.evaluate(() => frame());
}

// An arm of two bones drawn with tool B over two pictures, each piece on its bone.
async function buildArm(page) {
  const files = await page.evaluate(() => [['bras.png', png(80, 20, 'rgb(220,30,30)')], ['avantbras.png', png(80, 20, 'rgb(30,60,220)')], ['gant.png', png(80, 20, 'rgb(30,200,60)')]]);
  await page.setInputFiles('#fImg', files.map(([name, b64]) => ({ name, mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') })));
  await page.waitForFunction(() => S.slots.length === 3);
  await page.evaluate(() => {
    // The pictures side by side along the arm; the glove is only a library picture.
    const place = (s, x) => Object.assign(s.atts[s.attachment], { x, y: 0 });
    place(S.slots[0], 40); place(S.slots[1], 120);
    S.slots.pop();
    V.zoom = 2; V.panX = -160; V.panY = -100;
    refreshAll();
    return frame();
  });
  await page.keyboard.press('b');
  await dragWorld(page, [0, 0], [80, 0]);
  await dragWorld(page, [80, 0], [160, 0]);
  await page.keyboard.press('v');
  for (const [piece, bone] of [['bras', 'os'], ['avantbras', 'os_2']]) {
    await treeRow(page, piece).click();
    await inspField(page, 'Os').selectOption({ label: bone });
  }
}

test('"+ IK" on a forearm, then dragging its target moves the arm; the other creations, order and deletion', async () => {
  const page = await editor();
  await buildArm(page);
  await treeRow(page, 'os_2').click();
  let n = await steps(page);
  await page.click('#bAddIK');
  assert.equal(await steps(page), n + 1);
  assert.equal(await toastText(page), 'Contrainte IK créée : déplace l\'os « cible_os_2 » et le membre suit.');
  assert.deepEqual(await page.evaluate(() => [S.cons[0].name, S.cons[0].bones.map((id) => boneById(id).name), V.sel.kind]), ['ik_os_2', ['os', 'os_2'], 'con']);
  assert.match(await page.textContent('#conList'), /ik_os_2 · IK/);
  // The target sits on the forearm's tip: grabbing it there drags the target, and the arm follows.
  n = await steps(page);
  await dragWorld(page, [160, 0], [110, 70]);
  assert.equal(await steps(page), n + 1);
  const tip = await page.evaluate(() => {
    const pose = computePose(false, 0), fore = S.bones.find((b) => b.name === 'os_2'), W = pose.world[fore.id];
    const tgt = pose.world[S.cons[0].target];
    return { tip: [W[0] * fore.length + W[4], W[1] * fore.length + W[5]], target: [tgt[4], tgt[5]] };
  });
  assert.ok(Math.hypot(tip.target[0] - 110, tip.target[1] - 70) < 1, 'the target was dragged: ' + JSON.stringify(tip));
  assert.ok(Math.hypot(tip.tip[0] - 110, tip.tip[1] - 70) < 1, 'the forearm reaches it: ' + JSON.stringify(tip));
  await page.evaluate(() => frame());
  await screenshot(page, 'effects-ik.png');
  const isBlue = (p) => p[0] < 100 && p[1] < 120 && p[2] > 180;
  assert.ok(!isBlue(await page.evaluate(() => pixel([150, -2]))), 'the blue forearm left its old place');
  assert.ok(isBlue(await page.evaluate(() => pixel([105, 55]))), 'and reaches toward the target');

  await treeRow(page, 'os').click();
  for (const [id, name, msg] of [
    ['#bAddTC', 'copie_os', null],
    ['#bAddPC', 'suivre_os', 'Chemin créé : sélectionne la pièce « chemin_os » pour déplacer ses points.'],
    ['#bAddPH', 'physique_os', "Physique ajoutée : lis l'animation pour voir l'os rebondir."],
  ]) {
    await treeRow(page, 'os').click();
    n = await steps(page);
    await page.click(id);
    assert.equal(await steps(page), n + 1, id);
    assert.equal(await page.evaluate(() => S.cons[S.cons.length - 1].name), name);
    if (msg) assert.equal(await toastText(page), msg);
  }
  assert.deepEqual(await page.evaluate(() => S.cons.map((c) => c.type)), ['ik', 'transform', 'path', 'physics']);
  await treeRow(page, 'bras').click();
  await page.click('#bAddClip');
  assert.equal(await toastText(page), 'Masque créé : déplace ses coins (outil V) pour choisir la partie visible.');
  assert.deepEqual(await page.evaluate(() => [S.slots[0].name, S.slots[0].atts.masque.end === S.slots[1].id, V.sel.id === S.slots[0].id]), ['masque_bras', true, true]);

  // Order and deletion from the constraint page.
  await page.locator('#conList .it', { hasText: 'physique_os' }).click();
  assert.match(await page.textContent('#insp'), /Contrainte · Physique/);
  n = await steps(page);
  await inspBtn(page, 'Descendre').click();
  assert.equal(await steps(page), n, 'the last one: nothing');
  await inspBtn(page, 'Monter').click();
  assert.deepEqual(await page.evaluate(() => S.cons.map((c) => c.type)), ['ik', 'transform', 'physics', 'path']);
  await inspField(page, 'Amortissement').fill('1.4');
  await inspField(page, 'Amortissement').press('Enter');
  await inspField(page, 'Masse').fill('');
  await inspField(page, 'Masse').press('Enter');
  assert.deepEqual(await page.evaluate(() => { const c = S.cons[2]; return [c.damping, c.mass]; }), [1, 1], 'clamped; an empty field changes nothing');
  n = await steps(page);
  await inspBtn(page, 'Supprimer la contrainte').click();
  assert.equal(await steps(page), n + 1);
  assert.deepEqual(await page.evaluate(() => [S.cons.map((c) => c.type), V.sel]), [['ik', 'transform', 'path'], null]);
  assert.deepEqual(page.errors, []);
});

test('skins: a new skin, a piece replaced from the library, switching, renaming, deleting; "default" is kept', async () => {
  const page = await editor();
  await buildArm(page);
  await page.click('#bSkinNew');
  assert.equal(await toastText(page), 'Nouvelle skin : sélectionne une pièce puis clique une image de la bibliothèque pour la remplacer dans cette skin.');
  assert.equal(await page.locator('#skinSel option:checked').textContent(), 'skin');
  await treeRow(page, 'bras').click();
  await page.click('#lib .th[title="gant"]');
  assert.equal(await toastText(page), '« bras » remplacée par « gant » dans la skin « skin ».');
  assert.match(await page.textContent('#insp'), /Skin « skin » : bras → gant/);
  await page.evaluate(() => { V.sel = null; V.showBones = false; refreshAll(); return frame(); });
  assert.ok(await page.evaluate(() => { const p = pixel([40, 0]); return p[1] > 150 && p[0] < 100; }), 'green glove in the new skin');
  const n = await steps(page);
  await page.selectOption('#skinSel', { label: 'default' });
  assert.equal(await steps(page), n, 'choosing a skin takes no step');
  assert.ok(await page.evaluate(() => { const p = pixel([40, 0]); return p[0] > 150; }), 'red arm in default');
  await page.click('#bSkinRen');
  assert.equal(await toastText(page), 'La skin « default » ne peut pas être renommée.');
  await page.click('#bSkinDel');
  assert.equal(await toastText(page), 'La skin « default » ne peut pas être supprimée.');
  assert.equal(await steps(page), n);

  await page.selectOption('#skinSel', { label: 'skin' });
  await page.click('#bSkinRen');
  await page.keyboard.type('tenue  hiver');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => S.skins.map((s) => s.name)), ['default', 'tenue_hiver']);
  assert.equal(await page.locator('#skinSel option:checked').textContent(), 'tenue_hiver');
  await page.click('#bSkinDel');
  assert.deepEqual(await page.evaluate(() => [S.skins.map((s) => s.name), V.skin]), [['default'], 0]);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => S.skins.map((s) => s.name)), ['default', 'tenue_hiver']);
  assert.deepEqual(page.errors, []);
});

// A WAV of a few samples.
function wav() {
  const data = Buffer.alloc(64);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(8000, 24); h.writeUInt32LE(16000, 28);
  h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36); h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

test('events: a definition, a WAV through the chooser, keys at the playhead, a rename they follow, a sound at playback', async () => {
  const page = await editor();
  await buildArm(page);
  await page.click('#bEvNew');
  assert.match(await page.textContent('#evList'), /♪ evenement/);
  assert.match(await page.textContent('#insp'), /Événement/);
  await page.setInputFiles('#fAudio', [{ name: 'Pas Lourd.WAV', mimeType: 'audio/wav', buffer: wav() }]);
  await page.waitForFunction(() => S.events[0].audioData);
  assert.equal(await toastText(page), 'Son ajouté à l\'événement « evenement ».');
  assert.deepEqual(await page.evaluate(() => [S.events[0].audio, document.getElementById('evList').textContent]), ['Pas_Lourd.wav', '♪ evenement (Pas_Lourd.wav)']);
  await page.evaluate(() => { V.time = 0.5; });
  await inspBtn(page, 'Poser à la tête de lecture').click();
  assert.equal(await page.evaluate(() => V.mode), 'anim');
  await page.evaluate(() => { V.time = 1; refreshAll(); });
  await page.click('#bEvKey');
  assert.deepEqual(await page.evaluate(() => curAnim().events), [{ t: 0.5, name: 'evenement' }, { t: 1, name: 'evenement' }]);

  await page.locator('#evList .it').click();
  await inspField(page, 'Nom').fill('pas  lourd');
  await inspField(page, 'Nom').press('Enter');
  assert.deepEqual(await page.evaluate(() => [S.events[0].name, curAnim().events.map((k) => k.name)]), ['pas_lourd', ['pas_lourd', 'pas_lourd']]);
  for (const [label, typed, want] of [['Entier', '2.6', 3], ['Balance', '-3', -1], ['Volume', '', 1]]) {
    await inspField(page, label).fill(typed);
    await inspField(page, label).press('Enter');
    assert.equal(await page.evaluate((f) => S.events[0][f], { Entier: 'int', Balance: 'balance', Volume: 'volume' }[label]), want, label);
  }

  await page.evaluate(() => { V.time = 0.4; window.played.length = 0; });
  await page.click('#bPlay');
  await page.waitForFunction(() => window.played.length > 0, null, { timeout: 3000 });
  await page.click('#bPlay');
  assert.match(await page.evaluate(() => window.played[0]), /^data:audio\/wav;base64,UklGR/);
  assert.deepEqual(page.errors, []);
});

// World vertices of an exported mesh: weighted [n, bone, x, y, w, …] or plain [x, y, …] on its slot's bone.
function meshWorldOf(sk, world, slotName, att) {
  const v = att.vertices, out = [];
  if (v.length === att.uvs.length) {
    const W = world[sk.slots.find((s) => s.name === slotName).bone];
    for (let i = 0; i < v.length; i += 2) out.push(W[0] * v[i] + W[2] * v[i + 1] + W[4], W[1] * v[i] + W[3] * v[i + 1] + W[5]);
    return out;
  }
  for (let i = 0; i < v.length;) {
    let x = 0, y = 0;
    const n = v[i++];
    for (let k = 0; k < n; k++, i += 4) {
      const W = world[sk.bones[v[i]].name];
      x += v[i + 3] * (W[0] * v[i + 1] + W[2] * v[i + 2] + W[4]);
      y += v[i + 3] * (W[1] * v[i + 1] + W[3] * v[i + 2] + W[5]);
    }
    out.push(x, y);
  }
  return out;
}

test('the Spine export of a rig built through these controls plays as the editor shows it', async () => {
  const page = await editor();
  await buildArm(page);
  await treeRow(page, 'avantbras').click();
  await page.click('#insp button:text-is("Convertir en maillage")');
  for (const name of ['os', 'os_2']) await page.locator('#insp .bindList label', { hasText: new RegExp('^' + name + '$') }).locator('input').check();
  await page.click('#insp button:text-is("Lier aux os cochés")');
  await treeRow(page, 'os_2').click();
  await page.click('#bAddIK');
  await treeRow(page, 'os').click();
  await page.click('#bAddTC');
  await treeRow(page, 'os_2').click();
  await page.click('#bAddPC');
  await treeRow(page, 'os_2').click();
  await page.click('#bAddPH');
  await treeRow(page, 'bras').click();
  await page.click('#bAddClip');
  await page.click('#bSkinNew');
  await treeRow(page, 'bras').click();
  await page.click('#lib .th[title="gant"]');
  await page.click('#bEvNew');
  await page.setInputFiles('#fAudio', [{ name: 'clap.wav', mimeType: 'audio/wav', buffer: wav() }]);
  await page.waitForFunction(() => S.events[0] && S.events[0].audioData);
  await page.evaluate(() => { V.time = 0.5; });
  await page.click('#bEvKey');
  // An animation: the IK target moved and the IK mix keyed, through the inspector.
  await page.locator('#conList .it', { hasText: 'ik_os_2' }).click();
  await page.evaluate(() => { V.time = 1; refreshAll(); });
  await inspField(page, 'Mélange').fill('0.5');
  await inspField(page, 'Mélange').press('Enter');
  assert.deepEqual(await page.evaluate(() => curAnim().cons[S.cons[0].id].map((k) => [k.t, k.mix, k.bend])), [[1, 0.5, 1]], 'a key holding mix and bend');
  const out = await page.evaluate(() => {
    const { sk } = buildSpine();
    const A = curAnim();
    const times = [0, 0.25, 0.5, 1, 1.5];
    const names = Object.fromEntries(S.bones.map((b) => [b.id, b.name]));
    const editor = times.map((t) => {
      const pose = computePose(true, t, { anim: A });
      const world = Object.fromEntries(Object.entries(pose.world).map(([id, W]) => [names[id], W]));
      const s = S.slots.find((x) => x.name === 'avantbras');
      return { world, mesh: meshWorld(s, s.atts[s.attachment], pose) };
    });
    return { sk, times, editor, anim: A.name };
  });
  assert.deepEqual(['ik', 'transform', 'path', 'physics'].map((k) => (out.sk[k] || []).length), [1, 1, 1, 1]);
  assert.deepEqual(out.sk.skins.map((s) => s.name), ['default', 'skin']);
  assert.deepEqual(Object.keys(out.sk.events), ['evenement']);
  assert.equal(out.sk.animations[out.anim].events[0].name, 'evenement');
  const rig = new Rig(out.sk);
  out.times.forEach((t, i) => {
    const sp = rig.pose(out.anim, t).world;
    for (const [name, E] of Object.entries(out.editor[i].world)) {
      for (let k = 0; k < 6; k++) assert.ok(Math.abs(E[k] - sp[name][k]) <= (k < 4 ? 0.01 : 0.5), `${name}[${k}] at ${t}: ${E[k]} vs ${sp[name][k]}`);
    }
    const att = out.sk.skins[0].attachments.avantbras[Object.keys(out.sk.skins[0].attachments.avantbras)[0]];
    const mesh = meshWorldOf(out.sk, sp, 'avantbras', att);
    mesh.forEach((v, k) => assert.ok(Math.abs(v - out.editor[i].mesh[k]) <= 0.5, `mesh vertex ${k} at ${t}`));
  });
  assert.deepEqual(page.errors, []);
});

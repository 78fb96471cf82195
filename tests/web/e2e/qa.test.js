'use strict';
// Quality control in the page, on pictures drawn into data URLs: joint caps,
// image corrections and "Images d'origine", caches tied to the picture, and
// the control images with their circles (saved as test artefacts).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, ARTIFACTS } = require('../lib/browser.js');

let env, page;
test.before(async () => {
  env = await launch();
  page = await env.page({ url: null });
  // a loaded machine may take longer than the default to open the editor
  await page.goto(env.baseURL + 'index.html', { timeout: 120000 });
  await page.evaluate(() => {
    window.pic = (key, w, h, paint) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      paint(cv.getContext('2d'), w, h);
      return loadImageFromSrc(key, cv.toDataURL('image/png'));
    };
    window.rect = (col, x = 0, y = 0, w = null, h = null) => (cx, W, H) => { cx.fillStyle = col; cx.fillRect(x, y, w ?? W, h ?? H); };
    window.disc = (col, r) => (cx, w, h) => { cx.fillStyle = col; cx.beginPath(); cx.arc(w / 2, h / 2, r, 0, 2 * Math.PI); cx.fill(); };
    window.both = (...fs) => (cx, w, h) => fs.forEach((f) => f(cx, w, h));
    window.bone = (id, parent, x, y, rotation, length) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
    window.region = (image, x = 0, y = 0) => ({ type: 'region', image, x, y, rotation: 0, scaleX: 1, scaleY: 1 });
    window.slotOn = (id, boneId, image, x = 0, y = 0) => ({ id, name: id, bone: boneId, attachment: image, atts: { [image]: region(image, x, y) } });
    // The arm of the unit fixtures: upper arm and forearm of 100 px hanging from
    // (0, 300), square pieces that only touch at the elbow, bent 60° at 1 s.
    window.flatArm = async () => {
      // a transparent row above and below: an opaque rectangle would read as an uncut picture
      await pic('p_bras', 100, 40, rect('#2050c0', 0, 1, 100, 38));
      await pic('p_avant', 100, 40, rect('#208080', 0, 1, 100, 38));
      S = {
        bones: [bone('root', null, 0, 0, 0, 0), bone('bras', 'root', 0, 300, -90, 100), bone('avant_bras', 'bras', 100, 0, 0, 100)],
        slots: [slotOn('bras', 'bras', 'p_bras', 50), slotOn('avant', 'avant_bras', 'p_avant', 50)],
        anims: [{ name: 'idle', duration: 2, bones: { avant_bras: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 60 }, { t: 2, v: 0 }] } }, slots: {}, deform: {} }],
        cons: [],
      };
      ensureModel();
      refreshAll();
    };
    window.kindsOf = (rep) => rep.items.map((i) => i.kind);
  });
});
test.after(() => env && env.close());

const saveArtefact = (name, dataURL) => {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS, name), Buffer.from(dataURL.split(',')[1], 'base64'));
};

test('a joint cap closes the gap of pieces that only touch, in their own colours', async () => {
  const r = await page.evaluate(async () => {
    await flatArm();
    const rep = qaRun();
    const flat = rep.items.find((i) => i.kind === 'flat');
    const ok = await qaApplyFix(flat.fix);
    const cap = S.slots[0];
    const d = qaPix(cap.attachment);
    const im = images[cap.attachment];
    const mid = 4 * (Math.floor(im.h / 2) * im.w + Math.floor(im.w / 2));
    return { before: kindsOf(rep), ok, cap: [cap.name, cap.bone, S.slots.map((s) => s.id).indexOf(cap.id)], size: [im.w, im.h, flat.fix.radius],
      centre: Array.from(d.slice(mid, mid + 4)), corner: d[3], after: kindsOf(qaRun()) };
  });
  assert.deepEqual(r.before, ['flat', 'gap']);
  assert.equal(r.ok, true);
  assert.deepEqual(r.cap, ['rotule_avant_bras', 'avant_bras', 0], 'behind the backmost piece of the joint');
  const side = Math.ceil(2 * r.size[2]) + 4;
  assert.deepEqual(r.size.slice(0, 2), [side, side]);
  // half the disc lies on each piece: the average of the two colours
  const [cr, cg, cb, ca] = r.centre;
  assert.ok(Math.abs(cr - 0x20) <= 2 && Math.abs(cg - (0x50 + 0x80) / 2) <= 4 && Math.abs(cb - (0xc0 + 0x80) / 2) <= 4 && ca === 255, String(r.centre));
  assert.equal(r.corner, 0, 'transparent around the disc');
  assert.ok(!r.after.includes('flat') && !r.after.includes('gap'), String(r.after));
});

test('joint caps: sizes, grey without opaque samples, free names', async () => {
  const r = await page.evaluate(async () => {
    await flatArm();
    boneById('avant_bras').name = 'coude_g';
    await pic('rotule_coude_g', 4, 4, rect('#000'));
    const make = (radius, slots) => qaMakeRotule({ type: 'rotule', bone: 'avant_bras', parent: 'bras', J: [0, 200], radius, slots });
    const a = await make(10.5, ['avant', 'bras']);
    const b = await make(2, ['avant']);
    const c = await make(6, []);
    const px = (s) => { const im = images[s.attachment], d = qaPix(s.attachment), i = 4 * (Math.floor(im.h / 2) * im.w + Math.floor(im.w / 2)); return [im.w, Array.from(d.slice(i, i + 4))]; };
    return { names: [a, b, c].map((s) => [s.name, s.attachment]), a: px(a), b: px(b), c: px(c), order: S.slots.map((s) => s.name) };
  });
  assert.deepEqual(r.names, [['rotule_coude_g_2', 'rotule_coude_g_2'], ['rotule_coude_g_3', 'rotule_coude_g_3'], ['rotule_coude_g_4', 'rotule_coude_g_4']]);
  assert.equal(r.a[0], 25);
  assert.equal(r.b[0], 12, 'a radius of 2 counts as 4');
  assert.deepEqual(r.c[1], [128, 128, 128, 255], 'no piece: grey');
  assert.equal(r.order[0], 'rotule_coude_g_4', 'with none of its pieces left, at the very back');
});

// Pictures with a planted fault, each on its own piece of the arm.
async function plantImages() {
  return page.evaluate(async () => {
    await flatArm();
    const body = (cx, w, h) => { cx.fillStyle = '#a53'; cx.beginPath(); cx.ellipse(w / 2, h / 2, w / 2 - 12, h / 2 - 12, 0, 0, 2 * Math.PI); cx.fill(); };
    await pic('solid', 100, 60, both(rect('#fafafa'), body));
    await pic('halo', 100, 60, both(disc('#fff', 29), disc('#333', 26)));
    await pic('bits', 100, 60, both(body, rect('#a53', 1, 1, 3, 3), rect('#a53', 96, 55, 2, 2)));
    S.slots[0].atts.p_bras.image = 'solid';
    S.slots[1].atts.p_avant.image = 'halo';
    S.slots.push(slotOn('extra', 'avant_bras', 'bits', 50, 0));
    S.anims = [{ name: 'idle', duration: 1, bones: {}, slots: {}, deform: {} }];
    ensureModel();
    return { srcs: ['solid', 'halo', 'bits'].map((k) => images[k].src), rep: qaRun({ rig: false, anims: [] }) };
  });
}

test('background, halo and stray bits are found at their pieces and cleaned; "Images d\'origine" puts them back', async () => {
  const { srcs, rep } = await plantImages();
  assert.deepEqual(rep.items.map((i) => [i.kind, i.image, i.fix.type]),
    [['notcut', 'solid', 'detour'], ['halo', 'halo', 'defringe'], ['debris', 'bits', 'debris']]);
  assert.deepEqual(rep.items[0].at.map((v) => Math.round(v) + 0), [0, 250], 'at the centre of the piece'); // + 0: a residue's -0 reads as 0
  assert.match(rep.items[2].msg, /contient 2 petit\(s\) morceau\(x\)/);
  const r = await page.evaluate(async () => {
    const n = await qaFixAll();
    const once = Object.assign({}, QA.orig);
    await fixDebris('bits');
    const after = kindsOf(qaRun({ rig: false, anims: [] }));
    const firstKept = QA.orig.bits === once.bits;
    const corner = qaPix('solid')[3];
    await qaRestoreImages();
    return { n, after, firstKept, corner, origLeft: Object.keys(QA.orig).length, back: ['solid', 'halo', 'bits'].map((k) => images[k].src), again: kindsOf(qaRun({ rig: false, anims: [] })) };
  });
  assert.equal(r.n, 3);
  assert.deepEqual(r.after, []);
  assert.equal(r.firstKept, true, 'a second fix keeps the picture from before the first');
  assert.equal(r.corner, 0, 'the background is transparent');
  assert.equal(r.origLeft, 0);
  assert.deepEqual(r.back, srcs, 'every replaced picture is back');
  assert.deepEqual(r.again, ['notcut', 'halo', 'debris'], 'measured again after the restore');
});

test('"Images d\'origine" never paints a picture of another project', async () => {
  await plantImages();
  const r = await page.evaluate(async () => {
    await fixDetour('solid');
    const cv = document.createElement('canvas');
    cv.width = 8; cv.height = 8;
    cv.getContext('2d').fillRect(0, 0, 8, 8);
    const other = cv.toDataURL('image/png');
    await loadProject({ format: 'tarnwick', version: 1, uid: 10, S: { bones: [{ id: 'root', name: 'root', parent: null }], slots: [], anims: [] }, images: { solid: { src: other } } });
    const forgotten = Object.keys(QA.orig).length === 0;
    await qaRestoreImages();
    return [images.solid.src === other, forgotten];
  });
  assert.deepEqual(r, [true, true], 'the other project keeps its picture, the old ones are forgotten');
});

test('verdicts follow the picture, not its size', async () => {
  const r = await page.evaluate(async () => {
    await pic('same', 80, 80, both(rect('#fff'), disc('#a33', 20)));
    const a = qaImage('same').notCut;
    await pic('same', 80, 80, disc('#a33', 30));
    return [a, qaImage('same').notCut];
  });
  assert.deepEqual(r, [true, false]);
});

test('control images: the contact sheet circles each problem at its point, the pose image numbers rig problems', async () => {
  const r = await page.evaluate(async () => {
    await flatArm();
    const rep = qaRun();
    const gap = rep.items.find((i) => i.kind === 'gap');
    const sheet = qaSheet(0, rep.items, 8);
    const times = qaSheetTimes(2, [gap.t], 8);
    const cell = times.findIndex((t) => Math.abs(t - gap.t) < 0.001);
    const B = animBounds(0, 24);
    const [x, y] = qaFramePoint(B, 320, 320, 18, 22, gap.at[0], gap.at[1]);
    const sx = (cell % 4) * 320 + x, sy = Math.floor(cell / 4) * 320 + y;
    const read = (cv, px, py) => Array.from(cv.getContext('2d').getImageData(Math.round(px), Math.round(py), 1, 1).data);
    const ring = [0, 90, 180, 270].map((a) => read(sheet, sx + 14 * Math.cos(a * Math.PI / 180), sy + 14 * Math.sin(a * Math.PI / 180)));
    const elsewhere = read(sheet, ((cell + 1) % 4) * 320 + x + 14, Math.floor((cell + 1) / 4) * 320 + y);
    const items = rep.items.concat([{ sev: 'warn', kind: 'attach', anim: null, at: [0, 100] }]);
    const pose = qaPoseImage(items, 600);
    const PB = sceneBounds(computePose(false, 0));
    const f = rep.items.find((i) => i.kind === 'flat');
    const [fx, fy] = qaFramePoint(PB, 600, 600, 40, 0, f.at[0], f.at[1]);
    const [ax, ay] = qaFramePoint(PB, 600, 600, 40, 0, 0, 100);
    return {
      size: [sheet.width, sheet.height], ring, elsewhere,
      pose: [pose.width, read(pose, fx + 16, fy), read(pose, ax - 16, ay)],
      sheetURL: sheet.toDataURL('image/png'), poseURL: pose.toDataURL('image/png'),
    };
  });
  saveArtefact('qa_sheet.png', r.sheetURL);
  saveArtefact('qa_pose.png', r.poseURL);
  assert.deepEqual(r.size, [1280, 640]);
  const red = (p) => p[0] > 180 && p[1] < 50 && p[2] < 50;
  const orange = (p) => p[0] > 200 && p[1] > 100 && p[1] < 170 && p[2] < 80;
  assert.ok(r.ring.every(red), 'an error circle round the gap: ' + JSON.stringify(r.ring));
  assert.ok(!red(r.elsewhere), 'not in the next frame');
  assert.equal(r.pose[0], 600);
  assert.ok(red(r.pose[1]), 'the flat joint circled in red: ' + r.pose[1]);
  assert.ok(orange(r.pose[2]), 'advice circled in orange: ' + r.pose[2]);
});

// What the user clicks in the panel: "Vérifier tout", "Tout corriger", each "Corriger".
const panelItems = () => page.$$eval('#qaList .qait', (rows) => rows.map((r) => [r.querySelector('.msg').textContent, !!r.querySelector('button')]));
const checkFromPanel = async () => {
  // the help the first start shows is closed as a user closes it
  if (await page.locator('#help').isVisible()) await page.keyboard.press('Escape');
  await page.locator('#help').waitFor({ state: 'hidden' });
  await page.evaluate(() => { $id('qaList').replaceChildren(); });
  await page.click('#bQa');
  await page.waitForFunction(() => $id('qaList').children.length > 0 && !$id('bQa').disabled);
};
const toastSays = (text) => page.locator('.toast', { hasText: text }).waitFor();

test('from the panel: a ground shadow on the root is no item and stays; a fold no fix can mend offers no "Corriger"', async () => {
  await page.evaluate(async () => {
    await flatArm();
    await pic('ombre', 100, 30, rect('#303030', 0, 1, 100, 28));
    await pic('m', 100, 40, rect('#c04020', 0, 1, 100, 38));
    // the shadow lies over the forearm, hung on the root on purpose; the mesh folds through its deform keys
    S.slots.unshift(slotOn('ombre', 'root', 'ombre', 0, 150));
    S.slots.push({ id: 'fm', name: 'fm', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'm',
      uvs: [0, 1, 1, 1, 1, 0, 0, 0], tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: [250, -20, 350, -20, 350, 20, 250, 20], weights: null } } });
    S.anims[0].deform = { fm: { m: [{ t: 0, o: [0, 0, 0, 0, 0, 0, 0, 0] }, { t: 1, o: [0, 0, 0, 0, 0, -80, 0, 0] }, { t: 2, o: [0, 0, 0, 0, 0, 0, 0, 0] }] } };
    ensureModel();
    refreshAll();
  });
  await checkFromPanel();
  const items = await panelItems();
  assert.ok(!items.some(([m]) => m.includes('ombre')), items.join(' | '));
  const fold = items.find(([m]) => m.includes('« fm » se retourne'));
  assert.deepEqual(fold, [fold[0], false], 'no "Corriger" on the fold');
  assert.ok(items.some(([m, b]) => m.includes("bord à bord") && b), 'the flat joint has its fix');
  await page.click('#bQaFix');
  await toastSays('correction(s) faite(s)');
  await page.waitForFunction(() => !$id('bQa').disabled);
  assert.deepEqual(await page.evaluate(() => [slotById('ombre').bone, S.slots.length]), ['root', 5], 'the shadow stays on the root; the cap is the one new piece');
});

test('from the panel: a "Corriger" that cannot change anything says why in one sentence and takes no undo step', async () => {
  await page.evaluate(async () => {
    await flatArm();
    S.anims[0].bones.avant_bras.rotate = [{ t: 0, v: 0 }, { t: 1, v: 170 }, { t: 2, v: 0 }];
    ensureModel();
    refreshAll();
  });
  await checkFromPanel();
  const limit = page.locator('#qaList .qait', { hasText: 'tourne de 170°' });
  await limit.waitFor();
  // the user brings the rotation within the limit by hand, then clicks the old item's "Corriger"
  const depth = await page.evaluate(() => {
    const it = QA.last.items.find((i) => i.kind === 'limit');
    S.anims[0].bones.avant_bras.rotate[1].v = it.fix.lim;
    modelChanged();
    return undoS.length;
  });
  await limit.locator('button').click();
  await toastSays("Rien n'a changé : la correction automatique ne peut pas réparer ce problème, corrige-le à la main.");
  await page.waitForFunction(() => !$id('bQa').disabled);
  assert.equal(await page.evaluate(() => undoS.length), depth, 'no undo step');
  assert.equal(await page.locator('#qaList .qait', { hasText: 'tourne de 170°' }).count(), 0, 'the check runs again');

  // a gap that softening narrows without closing: the fix is one undo step, and the toast says what is left
  await page.evaluate(() => {
    S.slots[1].atts.p_avant.x = 40;
    S.anims[0].bones.avant_bras.rotate = [{ t: 0, v: 0 }, { t: 1, v: 120 }, { t: 2, v: 0 }];
    ensureModel();
    refreshAll();
  });
  await checkFromPanel();
  const gap = page.locator('#qaList .qait', { hasText: "Trou à l'articulation" });
  const steps = await page.evaluate(() => undoS.length);
  await gap.locator('button').click();
  await toastSays('Correction faite, mais le problème reste : corrige la suite à la main.');
  assert.deepEqual(await page.evaluate(() => [undoS.length, S.anims[0].bones.avant_bras.rotate[1].v]), [steps + 1, 84]);
});

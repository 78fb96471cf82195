'use strict';
// Cutting a picture by bones: the layout on generated alpha maps, and the swap
// of the source piece in the project (pixels and pictures stubbed).
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { stage, picture, region, slot, bone, near } = require('./stage_fixture.js');

const core = loadScripts(editorScripts('core'));

// alphaOf(u, v) over w × h; the image's centred frame is the world.
function layout(w, h, alphaOf, segs, margin) {
  const a = [];
  for (let v = 0; v < h; v++) for (let u = 0; u < w; u++) a.push(alphaOf(u, v));
  core.alpha = Uint8Array.from(a);
  return plain(core.$(`cutLayout(alpha, ${w}, ${h}, M.I, ${JSON.stringify(segs)}, ${margin})`).map((p) => ({ ...p, mask: Array.from(p.mask) })));
}

const inMask = (p, u, v) => u >= p.x0 && v >= p.y0 && u < p.x0 + p.w && v < p.y0 + p.h && p.mask[(v - p.y0) * p.w + u - p.x0] === 1;

test('a stray part of the arm that lies on the torso joins the torso; transparent pixels join nothing', () => {
  // Torso block u 0..29, arm block u 35..59 rows 15..24, a transparent gap between.
  const alpha = (u, v) => (u < 30 || (u >= 35 && v >= 15 && v < 25) ? 255 : (u === 32 ? 8 : 0));
  const torso = [-20, -20, -20, 20], arm = [2, 0, 30, 0];
  const [a, b] = layout(60, 40, alpha, [torso, arm], 0);
  assert.deepEqual([a.seg, a.x0, a.y0, a.w, a.h, a.count], [0, 0, 0, 30, 40, 1200], 'the whole torso block');
  assert.deepEqual([b.seg, b.x0, b.y0, b.w, b.h, b.count], [1, 35, 15, 25, 10, 250], 'the arm block alone');
});

test('overlap margin: none, then up to 12 pixels of the neighbour by chamfer distance; no piece under 30 pixels', () => {
  const segs = [[-20, 0, -5, 0], [5, 0, 20, 0]];
  const [a0, b0] = layout(40, 20, () => 255, segs, 0);
  assert.deepEqual([a0.x0, a0.w, b0.x0, b0.w], [0, 20, 20, 20], 'margin 0 splits at the middle');
  for (let v = 0; v < 20; v++) for (let u = 0; u < 40; u++) assert.equal(inMask(a0, u, v) + inMask(b0, u, v), 1, `pixel ${u},${v} in one piece`);
  const [a, b] = layout(40, 20, () => 255, segs, 12);
  assert.deepEqual([a.x0, a.w, a.count, b.x0, b.w, b.count], [0, 32, 640, 8, 32, 640], 'each reaches 12 columns over');
  const [r] = layout(40, 20, () => 255, segs, 11.6);
  assert.equal(r.w, 32, 'the margin is rounded');
  assert.deepEqual(layout(5, 5, () => 255, segs, 12), [], 'every part under 30 pixels: no piece');
  assert.deepEqual(layout(40, 20, () => 8, segs, 12), [], 'alpha 8 is not drawn');
});

test('every drawn pixel takes its nearest segment, also where whole blocks are labelled at once', () => {
  const w = 150, h = 110, segs = [[-60, -40, -20, 10], [-10, 30, 40, 35], [30, -30, 70, -50], [0, -5, 5, -8], [-70, 45, -68, 47]];
  const a = Math.PI / 7, Wm = [1.3 * Math.cos(a), 1.3 * Math.sin(a), -1.3 * Math.sin(a), 1.3 * Math.cos(a), 4, -3];
  const alpha = Uint8Array.from({ length: w * h }, (_, p) => ((p * 7919) % 13 ? 255 : 0));
  core.args = { alpha, Wm, segs };
  const got = core.$(`cutLabels(args.alpha, ${w}, ${h}, args.Wm, args.segs)`);
  const dist = (x, y, [ax, ay, bx, by]) => {
    const dx = bx - ax, dy = by - ay, t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
    return Math.hypot(x - ax - t * dx, y - ay - t * dy);
  };
  let wrong = 0;
  for (let v = 0; v < h; v++) {
    for (let u = 0; u < w; u++) {
      const X = u + 0.5 - w / 2, Y = h / 2 - v - 0.5, x = Wm[0] * X + Wm[2] * Y + Wm[4], y = Wm[1] * X + Wm[3] * Y + Wm[5];
      const d = segs.map((g) => dist(x, y, g)), want = alpha[v * w + u] ? d.indexOf(Math.min(...d)) + 1 : 0;
      if (got[v * w + u] !== want) wrong++;
    }
  }
  assert.equal(wrong, 0);
});

// A whole-character picture of 60 × 40 on three bones, cut through the real function.
function character() {
  const c = stage({
    bones: [bone('root', null), bone('os_torse', 'root', -20, -20, 90, 40), bone('os_bras', 'os_torse', 20, -22, -90, 28), bone('tete', 'root', 0, 30, 0, 5)],
    slots: [slot('fond', 'root', { f: region('f', 0, 0) }), slot('perso', 'root', { p: region('p', 0, 0) }),
      slot('ombre', 'root', { m: { type: 'clipping', pts: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 0, y: 1 }], end: 'perso' } })],
    skins: [{ name: 'default', atts: {} }, { name: 'hiver', atts: { perso: { p: region('f') } } }],
    anims: [{ name: 'a', duration: 1, bones: {}, slots: { perso: [{ t: 0, name: 'p' }] }, deform: { perso: {} }, color: { perso: [{ t: 0, r: 1, g: 1, b: 1, a: 1 }] },
      drawOrder: [{ t: 0, order: ['perso', 'ombre', 'fond'] }], events: [] }],
  });
  picture(c, 'p', 60, 40);
  picture(c, 'f', 60, 40);
  // The pictures' job needs a browser: here the real layout runs on an L-shaped alpha map.
  c.$(`cutPictures = async (im, Wm, segs, margin) => {
    const a = new Uint8Array(im.w * im.h);
    for (let p = 0; p < a.length; p++) a[p] = p % im.w < 30 || (p / im.w | 0) < 12 ? 255 : 0;
    return cutLayout(a, im.w, im.h, Wm, segs, margin).map((p) => ({ seg: p.seg, x0: p.x0, y0: p.y0, w: p.w, h: p.h, img: {}, alpha: null }));
  };`);
  return c;
}

test('the cut replaces the source piece in one undo step; everything that named it follows', async () => {
  const c = character();
  const pose0 = plain(c.$("computePose(false, 0).world"));
  const n = await c.$("cutSlotByBones(slotById('perso'), 'p', 12)");
  assert.equal(n, 3);
  assert.equal(c.$('undoS.length'), 1);
  const slots = plain(c.$('S.slots'));
  assert.deepEqual(slots.map((s) => s.name), ['fond', 'piece_torse', 'piece_bras', 'tete', 'ombre'], 'in bone order, at the source place; "os" becomes "piece"');
  assert.deepEqual(slots.slice(1, 4).map((s) => s.bone), ['os_torse', 'os_bras', 'tete']);
  assert.deepEqual(slots.slice(1, 4).map((s) => s.attachment), ['perso_os_torse', 'perso_os_bras', 'perso_tete']);
  const A = plain(c.$('S.anims[0]'));
  assert.deepEqual([A.slots, A.deform, A.color], [{}, {}, {}], 'its tracks go');
  const ids = slots.slice(1, 4).map((s) => s.id);
  assert.deepEqual(A.drawOrder[0].order, [...ids, 'ombre', 'fond'], 'draw order keys name the new pieces');
  assert.deepEqual(plain(c.$('S.skins[1].atts')), {}, 'skin replacements go');
  assert.equal(slots[4].atts.m.end, ids[2], 'a mask ending at it ends at the last new piece');
  // Each region lies where its part lay: the piece centre in world space.
  for (const s of slots.slice(1, 4)) {
    const r = s.atts[s.attachment];
    const W = c.$(`M.mul(computePose(false, 0).world['${s.bone}'], M.trs(${r.x}, ${r.y}, ${r.rotation}, ${r.scaleX}, ${r.scaleY}))`);
    assert.ok(near(Math.hypot(W[0], W[1]), 1, 1e-3) && near(W[1], 0, 1e-3), `${s.name} keeps the source's rotation and scale`);
  }
  assert.deepEqual(plain(c.$('computePose(false, 0).world')), pose0, 'bones untouched');
  c.$('undo()');
  assert.deepEqual(plain(c.$('S.slots.map((s) => s.name)')), ['fond', 'perso', 'ombre']);
});

test('cut refusals change nothing and take no undo step', async () => {
  const c = character();
  const before = c.$('JSON.stringify(S)');
  c.$("S.slots[1].atts.p.image = 'p'; images.p = { w: 4, h: 4, img: {}, src: '', alpha: null }");
  const cases = [
    ["slotById('perso'), 'p'", "Aucune pièce assez grande : rien n'a été découpé."],
    ["slotById('perso'), 'nope'", 'Choisis une image simple (pas un maillage).'],
    ["slotById('ombre'), 'm'", 'Choisis une image simple (pas un maillage).'],
  ];
  for (const [args, msg] of cases) {
    await assert.rejects(c.$(`cutSlotByBones(${args}, 12)`), { message: msg }, args);
  }
  c.$("S.bones = S.bones.filter((b) => b.parent == null)");
  await assert.rejects(c.$("cutSlotByBones(slotById('perso'), 'p', 12)"), { message: "Crée d'abord les os (à la main ou avec l'IA)." });
  c.$(`S = JSON.parse(${JSON.stringify(before)}); ensureModel()`);
  assert.equal(c.$('undoS.length'), 0);
  assert.equal(c.$('S.slots.length'), 3);
});

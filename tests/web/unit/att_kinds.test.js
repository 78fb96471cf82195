'use strict';
// Attachment kinds as records: each one is complete in every layer, and what a
// record says holds for an attachment of that kind made the way a user makes it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, picture, region, slot, bone, plain } = require('./stage_fixture.js');

const FLAGS = ['picture', 'points', 'deformable', 'curve', 'clips'];
const CORE = ['label', 'placement', 'make'];
const LAYERS = ['spine', 'check', 'draw', 'inspect', 'hit'];

// How a user makes each kind, and the slot that then shows it; a new kind needs a row here.
const MAKE = {
  region: ["V.sel = { kind: 'slot', id: 'hand' }; libClick('g')", 'hand', 'g'],
  mesh: ["PIECE_OPS.makeMesh(slotById('hand'), 'h', 2, 2)", 'hand', 'h'],
  path: ["addPathFor('upper')", null, 'chemin'],
  clipping: ["addClipFor('hand')", null, 'masque'],
};

function arm() {
  const c = stage({
    bones: [bone('root', null), bone('upper', 'root', 0, 0, -30, 60), bone('fore', 'upper', 60, 0, 40, 50)],
    slots: [slot('hand', 'fore', { h: region('h', 10, 5) })],
  });
  picture(c, 'h', 40, 20);
  picture(c, 'g', 30, 30);
  return c;
}

// The slot showing the made attachment: a path or a mask comes with its own.
function made(c, k) {
  const [how, slotId, name] = MAKE[k];
  c.$(how);
  const id = slotId || c.$(`S.slots.find((s) => own(s.atts, ${JSON.stringify(name)})).id`);
  c.$(`madeSlot = slotById(${JSON.stringify(id)}); madeSlot.attachment = ${JSON.stringify(name)}; madeAtt = madeSlot.atts[${JSON.stringify(name)}]`);
  return c.$('madeAtt');
}

// A 2D context that counts the calls of each method.
const COUNTING_CTX = `calls = {};
  ctx2d = new Proxy({}, { get: (o, k) => (k in o ? o[k] : (...a) => { calls[k] = (calls[k] || 0) + 1; }), set: (o, k, v) => { o[k] = v; return true; } });
  var HTMLImageElement = class {}, ImageBitmap = class {};
  rootStyle = { getPropertyValue: () => '#000' };`;

test('every attachment kind holds each part, from every layer, and nothing else', () => {
  const c = arm();
  assert.deepEqual(plain(c.$('Object.keys(ATT_KINDS)')), Object.keys(MAKE), 'a way to make each kind');
  for (const k of Object.keys(MAKE)) {
    const K = `ATT_KINDS[${JSON.stringify(k)}]`;
    assert.deepEqual(plain(c.$(`Object.keys(${K}).sort()`)), [...FLAGS, ...CORE, ...LAYERS].sort(), k);
    for (const f of FLAGS) assert.equal(c.$(`typeof ${K}.${f}`), 'boolean', `${k}.${f}`);
    assert.equal(c.$(`typeof ${K}.label`), 'string', `${k}.label`);
    for (const fn of [...CORE.slice(1), ...LAYERS]) assert.equal(c.$(`typeof ${K}.${fn}`), 'function', `${k}.${fn}`);
  }
});

test('an attachment of each kind, made as a user does, is what its record says everywhere', () => {
  for (const k of Object.keys(MAKE)) {
    const c = arm();
    const att = plain(made(c, k));
    const K = `ATT_KINDS[${JSON.stringify(k)}]`;
    assert.equal(att.type, k);
    assert.equal(c.$(`${K}.picture`), typeof att.image === 'string' && !!c.$(`imageOf(madeAtt.image)`), `${k}: picture`);
    assert.equal(c.$(`${K}.points`), Array.isArray(att.pts), `${k}: points`);
    assert.equal(c.$(`${K}.deformable`), Array.isArray(att.uvs), `${k}: deformable`);
    assert.equal(c.$(`${K}.curve`), Array.isArray(att.pts) && att.pts.every((p) => 'hx' in p), `${k}: curve`);
    assert.equal(c.$(`${K}.clips`), 'end' in att, `${k}: clips`);
    assert.equal(c.$(`${K}.placement(madeAtt) !== null`), k !== 'path' && k !== 'clipping', `${k}: placement`);

    assert.equal(c.$('projectBoundProblem(JSON.parse(JSON.stringify(S)))'), null, `${k}: the project check passes it`);
    const written = plain(c.$("serAtt(madeSlot.attachment, madeAtt)"));
    assert.equal(written.type || 'region', k, `${k}: written to Spine`);

    // Pictures are taken by their pixels at their centre, points by their handles only.
    const at = plain(c.$(`(() => { const P = computePose(false, 0); const v = ${K}.deformable ? meshWorld(madeSlot, madeAtt, P) : regionCorners(madeSlot, madeAtt, P).flat();
      let x = 0, y = 0; for (let i = 0; i < v.length; i += 2) { x += v[i]; y += v[i + 1]; } return [2 * x / v.length, 2 * y / v.length]; })()`));
    if (c.$(`${K}.picture`)) assert.ok(c.$(`pieceAlpha(computePose(false, 0), madeSlot, madeAtt, ${at[0]}, ${at[1]})`) > 20, `${k}: hit`);
    else assert.equal(c.$('pieceAlpha(computePose(false, 0), madeSlot, madeAtt, 0, 0)'), -1, `${k}: no hit by pixels`);

    // Drawn alone, outlined and selected: each kind leaves its mark.
    c.$(`${COUNTING_CTX}
      S.slots = [madeSlot]; V.sel = { kind: 'slot', id: madeSlot.id }; modelChanged();
      drawScene(ctx2d, { z: 1, px: 400, py: 300 }, computePose(false, 0), { outline: true, meshLines: true, sel: V.sel });`);
    const calls = plain(c.$('calls'));
    const mark = { region: 'drawImage', mesh: 'fill', path: 'stroke', clipping: 'clip' }[k];
    assert.ok(calls[mark] > 0, `${k}: drawn (${mark}) in ${JSON.stringify(calls)}`);
  }
});

test('a broken attachment of each kind is refused by the project check and shows nothing in Spine', () => {
  const broken = {
    region: null,
    mesh: { type: 'mesh', image: 'h', uvs: [0, 0, 1], tris: [0, 1, 2], hull: 0, verts: [0, 0], weights: null },
    path: { type: 'path', pts: [{ x: 'a', y: 0 }], closed: false },
    clipping: { type: 'clipping', pts: 3, end: null },
  };
  for (const [k, att] of Object.entries(broken)) {
    if (!att) continue;
    const c = arm();
    c.$(`S.slots[0].atts.bad = ${JSON.stringify(att)}`);
    assert.ok(c.$('projectBoundProblem(JSON.parse(JSON.stringify(S)))'), `${k}: refused`);
  }
  const c = arm();
  assert.equal(c.$("serAtt('p', { type: 'path', pts: [{ x: 0, y: 0 }] })"), null, 'a path of one point');
  assert.equal(c.$("serAtt('m', { type: 'clipping', pts: [{ x: 0, y: 0 }, { x: 1, y: 0 }] })"), null, 'a mask of two points');
  assert.equal(c.$("serAtt('r', { type: 'region', image: 'none' })"), null, 'a picture not loaded');
  assert.equal(c.$("serAtt('u', { type: 'sprite', image: 'h' })"), null, 'an unknown kind');
});

test('a piece keeps its placement through a mesh and back, and a new variant takes it', () => {
  const c = arm();
  c.$("slotById('hand').atts.h = Object.assign(slotById('hand').atts.h, { x: 7, y: -3, rotation: 20, scaleX: 1.5, scaleY: 0.5 })");
  const before = plain(c.$("piecePlacement(slotById('hand').atts.h)"));
  c.$("PIECE_OPS.makeMesh(slotById('hand'), 'h', 2, 2)");
  assert.deepEqual(plain(c.$("piecePlacement(slotById('hand').atts.h)")), before, 'a mesh keeps the region it came from');
  c.$("V.sel = { kind: 'slot', id: 'hand' }; libClick('g')");
  assert.deepEqual(plain(c.$("slotById('hand').atts.g")), { type: 'region', image: 'g', ...before }, 'a variant sits where the shown piece does');
  c.$("PIECE_OPS.meshToRegion(slotById('hand'), 'h')");
  assert.deepEqual(plain(c.$("slotById('hand').atts.h")), { type: 'region', image: 'h', ...before }, 'back to a region');
  assert.deepEqual(plain(c.$('piecePlacement(null)')), { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 }, 'none: neutral');
});

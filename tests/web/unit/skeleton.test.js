'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, region, slot, bone, anim, plain, near } = require('./stage_fixture.js');

const worldOf = (c, id) => plain(c.$(`computePose(false, 0).world[${JSON.stringify(id)}]`));
const sameM = (A, B, eps = 2e-3) => A.every((v, i) => near(v, B[i], eps));

// Uniform scales and mirrors only: a sheared world has no exact bone placement.
function tree() {
  return stage({
    bones: [bone('root', null), bone('hip', 'root', 10, 20, 30, 50, 2, 2), bone('leg', 'hip', 50, 0, -60, 40, 1, -1),
      bone('foot', 'leg', 40, 0, 15, 20), bone('arm', 'root', -30, 80, 120, 60)],
    slots: [slot('shoe', 'foot', { a: region('x', 5, 6, 7, 1.5, 0.5) }),
      slot('sock', 'leg', { m: { type: 'mesh', image: 'x', uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], verts: [0, 0, 10, 0, 0, 10], weights: null, region: { x: 1, y: 2, rotation: 3, scaleX: 1, scaleY: 1 } } }),
      slot('skin', 'root', { w: { type: 'mesh', image: 'x', uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], verts: null,
        weights: [[{ b: 'leg', w: 0.5, lx: 0, ly: 0 }, { b: 'hip', w: 0.5, lx: 3, ly: 4 }], [{ b: 'hip', w: 1, lx: 9, ly: 0 }], [{ b: 'hip', w: 1, lx: 0, ly: 9 }]] } })],
    anims: [anim({ bones: { leg: { rotate: [{ t: 0, v: 5 }] }, foot: { rotate: [{ t: 0, v: 1 }] } } })],
  });
}

test('re-parenting keeps the world placement; loops, the root and unknown bones are refused', () => {
  const c = tree();
  const before = worldOf(c, 'foot');
  assert.equal(c.$("reparentBone('foot', 'arm')"), true);
  assert.ok(sameM(worldOf(c, 'foot'), before));
  const ids = plain(c.$('S.bones.map((b) => b.id)'));
  assert.ok(ids.indexOf('arm') < ids.indexOf('foot'), 'parents first');
  const snap = c.$('JSON.stringify(S.bones)');
  for (const [id, parent] of [['hip', 'leg'], ['hip', 'hip'], ['root', 'arm'], ['nope', 'arm'], ['hip', 'nope']]) {
    assert.equal(c.$(`reparentBone('${id}', '${parent}')`), false, `${id} under ${parent}`);
  }
  assert.equal(c.$('JSON.stringify(S.bones)'), snap, 'refusals change nothing');
});

test('moving a piece to another bone keeps regions, setup vertices and the stored placement in place', () => {
  const c = tree();
  const corners = (id) => plain(c.$(`(() => { const s = slotById('${id}'); return regionCorners(s, s.atts.a, computePose(false, 0)); })()`));
  const verts = (id, n) => plain(c.$(`(() => { const s = slotById('${id}'); return meshWorld(s, s.atts['${n}'], computePose(false, 0)); })()`));
  const placed = () => plain(c.$("(() => { const s = slotById('sock'), g = s.atts.m.region; return M.mul(computePose(false, 0).world[s.bone], M.trs(g.x, g.y, g.rotation, g.scaleX, g.scaleY)); })()"));
  const a0 = corners('shoe'), v0 = verts('sock', 'm'), g0 = placed();
  c.$("reattachSlot('shoe', 'arm'); reattachSlot('sock', 'root')");
  assert.equal(c.$("slotById('shoe').bone"), 'arm');
  assert.ok(corners('shoe').every((p, i) => near(p[0], a0[i][0], 2e-3) && near(p[1], a0[i][1], 2e-3)));
  assert.ok(verts('sock', 'm').every((v, i) => near(v, v0[i], 2e-3)));
  assert.ok(sameM(placed(), g0));
});

test('deleting a bone hands children and pieces to its parent in place and freezes meshes it bound', () => {
  const c = tree();
  const foot = worldOf(c, 'foot');
  const shoe = plain(c.$("regionCorners(slotById('shoe'), slotById('shoe').atts.a, computePose(false, 0))"));
  const sock = plain(c.$("meshWorld(slotById('sock'), slotById('sock').atts.m, computePose(false, 0))"));
  const skin = plain(c.$("meshWorld(slotById('skin'), slotById('skin').atts.w, computePose(false, 0))"));
  c.$("deleteBone('leg')");
  assert.equal(c.$("boneById('leg')"), undefined);
  assert.equal(c.$("boneById('foot').parent"), 'hip');
  assert.ok(sameM(worldOf(c, 'foot'), foot));
  assert.equal(c.$("slotById('sock').bone"), 'hip');
  assert.ok(plain(c.$("meshWorld(slotById('sock'), slotById('sock').atts.m, computePose(false, 0))")).every((v, i) => near(v, sock[i], 2e-3)));
  assert.ok(plain(c.$("regionCorners(slotById('shoe'), slotById('shoe').atts.a, computePose(false, 0))")).every((p, i) => near(p[0], shoe[i][0], 2e-3)));
  const w = plain(c.$("slotById('skin').atts.w"));
  assert.equal(w.weights, null, 'frozen whole');
  assert.ok(w.verts.every((v, i) => near(v, skin[i], 2e-3)));
  assert.deepEqual(Object.keys(plain(c.$('S.anims[0].bones'))), ['foot'], 'its tracks go');
  c.$("deleteBone('root')");
  assert.ok(c.$("!!boneById('root')"), 'the root stays');
});

test('deleting a bone with hundreds of children and pieces hands each to its parent in place', () => {
  const fan = Array.from({ length: 300 }, (_, i) => bone('k' + i, 'hub', i % 17, i % 5, (i * 37) % 360, 10, 1 + (i % 3) / 2, 1 + (i % 3) / 2));
  const c = stage({
    bones: [bone('root', null), bone('hip', 'root', 10, 20, 30, 50, 2, 2), bone('hub', 'hip', 50, 0, -60, 40), ...fan],
    slots: fan.slice(0, 100).map((b, i) => slot('p' + i, 'hub', { a: region('x', i, 2, i * 3, 1, 1) })),
  });
  const worlds = fan.map((b) => worldOf(c, b.id));
  const corners = () => plain(c.$("S.slots.map((s) => regionCorners(s, s.atts.a, computePose(false, 0)))"));
  const before = corners();
  c.$("deleteBone('hub')");
  assert.ok(fan.every((b, i) => c.$(`boneById('${b.id}').parent`) === 'hip' && sameM(worldOf(c, b.id), worlds[i])), 'every child in place under hip');
  assert.ok(corners().every((q, i) => q.every((p, k) => near(p[0], before[i][k][0], 2e-3) && near(p[1], before[i][k][1], 2e-3))), 'every piece in place');
  assert.ok(plain(c.$("S.slots.map((s) => s.bone)")).every((id) => id === 'hip'));
  const ids = plain(c.$('S.bones.map((b) => b.id)'));
  assert.ok(ids.indexOf('hip') < ids.indexOf('k0') && ids.length === 302, 'parents first, the hub gone');
});

test('moving a path or a mask to another bone keeps its points, handles and corners on screen; skin replacements follow', () => {
  const c = tree();
  c.$(`S.slots.push({ id: 'way', name: 'way', bone: 'root', attachment: 'p', atts: { p: { type: 'path', closed: false, pts: [{ x: 10, y: 0, hx: 5, hy: 2 }, { x: 40, y: 30, hx: -3, hy: 4 }] } } },
    { id: 'clip', name: 'clip', bone: 'root', attachment: 'c', atts: { c: { type: 'clipping', end: 'shoe', pts: [{ x: 0, y: 0 }, { x: 20, y: 0 }, { x: 0, y: 20 }] } } });
    S.skins.push({ name: 'winter', atts: { shoe: { a: { type: 'region', image: 'x', x: 3, y: 4, rotation: 10, scaleX: 1, scaleY: 1 } } } }); ensureModel();`);
  const worldPts = (id, name) => plain(c.$(`(() => { const s = slotById('${id}'), W = computePose(false, 0).world[s.bone];
    return s.atts['${name}'].pts.flatMap((p) => [M.ap(W, p.x, p.y), M.apv(W, p.hx || 0, p.hy || 0)]); })()`));
  const skinAt = () => plain(c.$("(() => { const a = S.skins[1].atts.shoe.a; return M.mul(computePose(false, 0).world[slotById('shoe').bone], M.trs(a.x, a.y, a.rotation, a.scaleX, a.scaleY)); })()"));
  const p0 = worldPts('way', 'p'), m0 = worldPts('clip', 'c'), k0 = skinAt();
  c.$("reattachSlot('way', 'leg'); reattachSlot('clip', 'foot'); reattachSlot('shoe', 'arm')");
  const close = (a, b) => a.every((q, i) => near(q.x, b[i].x, 0.02) && near(q.y, b[i].y, 0.02));
  assert.ok(close(worldPts('way', 'p'), p0), 'path anchors and handles');
  assert.ok(close(worldPts('clip', 'c'), m0), 'mask corners');
  assert.ok(sameM(skinAt(), k0), 'skin replacement');
});

test('a zero-length bone on the tip of another wins the tie on the stage; otherwise the bone drawn later wins', () => {
  const c = tree();
  c.$("V.zoom = 1; S.bones.push({ id: 'tgt', name: 'cible', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }); ensureModel()");
  const tip = plain(c.$("(() => { const W = computePose(false, 0).world.leg; return [W[0] * 40 + W[4], W[1] * 40 + W[5]]; })()"));
  c.$(`(() => { const b = boneById('tgt'); b.x = ${tip[0]}; b.y = ${tip[1]}; })()`);
  const s = plain(c.$(`w2s(${JSON.stringify(tip)})`));
  assert.equal(c.$(`hitBone(${s[0]}, ${s[1]}).id`), 'tgt');
  c.$("boneById('tgt').length = 30");
  assert.equal(c.$(`hitBone(${s[0]}, ${s[1]}).id`), 'tgt', 'drawn later: wins the tie with the foot at the same point');
});

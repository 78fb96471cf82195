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

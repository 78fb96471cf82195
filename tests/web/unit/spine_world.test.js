'use strict';
// Every world transform the editor computes is recomputed from the exported JSON by
// the format's rules (setup pose before a timeline's first frame, bezier curves read
// as ten straight pieces, constraints in their order).
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, region, slot, plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { sameWorlds, sameSlots, sampleTimes, gameRig } = require('./spine_compare.js');

// What a whole comparison counts: every bone at every sample time of every animation.
const everyPose = (c) => plain(c.$('S.anims')).reduce((n, A) => n + sampleTimes(A).length, 0) * c.$('S.bones.length');

const chain = () => [bone('root', null, 5, -3), bone('b1', 'root', 0, 0, 0, 100), bone('b2', 'b1', 100, 0, 20, 80, 1.2, -0.8), bone('b3', 'b2', 80, 0, -15, 40)];

test('bone timelines: curves, a first key after 0, keys past the duration', () => {
  const c = page({
    bones: chain(),
    anims: [anim({
      name: 'walk', duration: 1,
      bones: {
        b1: { rotate: [{ t: 0.3, v: 30, c: 'smooth' }, { t: 0.7, v: -40, c: 'overshoot' }, { t: 1.4, v: 10, c: 'smooth' }] },
        b2: {
          translate: [{ t: 0, x: 0, y: 0, c: 'bezier', cb: [0.1, 0.7, 0.4, 1.2] }, { t: 0.5, x: 20, y: -10, c: 'linear' }, { t: 1, x: 0, y: 5 }],
          scale: [{ t: 1 / 30, x: 1, y: 1, c: 'stepped' }, { t: 0.6, x: 1.5, y: 0.5, c: 'in' }, { t: 2, x: 2, y: 2 }],
        },
        b3: { rotate: [{ t: 0.8, v: 45, c: 'anticipate' }] },
      },
    }), anim({ name: 'still', duration: 0.5 })],
  });
  // A segment cut at the animation's end is written as its straight pieces, whose
  // values are rounded to thousandths like every written value.
  assert.ok(sameWorlds(c, 0.1) > 50);
});

test('one-bone IK with a keyed mix and a moving target', () => {
  const c = page({
    bones: [bone('root', null), bone('arm', 'root', 10, 20, 10, 90, 1.5, 1.5), bone('tgt', 'root', 120, 60)],
    cons: [{ id: 'c1', type: 'ik', name: 'aim', bones: ['arm'], target: 'tgt', mix: 0.8, bend: 1 }],
    anims: [anim({
      name: 'aim', duration: 1.5,
      bones: { tgt: { translate: [{ t: 0.2, x: 0, y: 0, c: 'smooth' }, { t: 1.2, x: -200, y: 40 }] } },
      cons: { c1: [{ t: 0.5, mix: 0.3, bend: 1, c: 'out' }, { t: 1, mix: 1, bend: 1 }] },
    })],
  });
  assert.equal(sameWorlds(c), everyPose(c));
});

test('two-bone IK, both bends, target moving within reach', () => {
  for (const bend of [1, -1]) {
    const c = page({
      bones: [bone('root', null), bone('up', 'root', 0, 0, 30, 100), bone('low', 'up', 100, 0, 10, 100), bone('hand', 'low', 100, 0, 0, 20), bone('tgt', 'root', 120, 80)],
      cons: [{ id: 'c1', type: 'ik', name: 'leg', bones: ['up', 'low'], target: 'tgt', mix: 1, bend }],
      anims: [anim({ name: 'reach', duration: 1, bones: { tgt: { translate: [{ t: 0, x: 0, y: 0 }, { t: 1, x: -150, y: -40 }] } } })],
    });
    assert.equal(sameWorlds(c), everyPose(c));
  }
});

test('transform constraint with offsets and keyed mixes', () => {
  const c = page({
    bones: [bone('root', null), bone('src', 'root', 50, 50, 40, 30, 1.3, 1.3), bone('dst', 'root', -40, 10, -20, 30), bone('kid', 'dst', 30, 0, 10, 10)],
    cons: [{ id: 'c1', type: 'transform', name: 'copy', bones: ['dst'], target: 'src', mixRotate: 1, mixX: 0.5, mixY: 1, mixScaleX: 0, mixScaleY: 0.5, offRot: 15, offX: 10, offY: -5, offScaleX: 0.2, offScaleY: 0 }],
    anims: [anim({
      name: 'follow', duration: 1,
      bones: { src: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 120 }] } },
      cons: { c1: [{ t: 0.25, mixRotate: 1, mixX: 0.5, mixY: 1, mixScaleX: 0, mixScaleY: 0.5, c: 'smooth' }, { t: 0.75, mixRotate: 0.2, mixX: 1, mixY: 0, mixScaleX: 1, mixScaleY: 0 }] },
    })],
  });
  assert.equal(sameWorlds(c), everyPose(c));
});

test('path constraint along an open and a closed path', () => {
  for (const closed of [false, true]) {
    const pts = [{ x: -150, y: 0, hx: 40, hy: 60 }, { x: 0, y: 80, hx: 60, hy: 0 }, { x: 150, y: 0, hx: 40, hy: -60 }];
    const c = page({
      bones: [bone('root', null), bone('holder', 'root', 0, 20, 10), bone('p1', 'root', 0, 0, 0, 50), bone('p2', 'p1', 50, 0, 0, 50), bone('p3', 'p2', 50, 0, 0, 50)],
      slots: [slot('s1', 'holder', { chemin: { type: 'path', pts, closed } }, { name: 'chemin_holder' })],
      cons: [{ id: 'c1', type: 'path', name: 'follow', bones: ['p1', 'p2', 'p3'], target: 's1', position: 0.1, spacing: 5, mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 }],
      anims: [anim({ name: 'slide', duration: 1, cons: { c1: [{ t: 0, position: 0.05, spacing: 5, mixRotate: 1, mixX: 1, mixY: 1 }, { t: 1, position: 0.45, spacing: 10, mixRotate: 1, mixX: 1, mixY: 1 }] } })],
    });
    assert.equal(sameWorlds(c), everyPose(c));
  }
});

test('slots: attachment, colour and draw order at every key time', () => {
  const c = page({
    slots: [slot('s1', 'root', { a: region('img'), b: region('img') }), slot('s2', 'root', { c: region('img') }), slot('s3', 'root', { d: region('img') })],
    anims: [anim({
      name: 'blink', duration: 1,
      slots: { s1: [{ t: 0.4, name: 'b', c: 'stepped' }, { t: 0.8, name: null, c: 'stepped' }] },
      color: { s2: [{ t: 0.2, r: 1, g: 0.5, b: 0, a: 1, c: 'smooth' }, { t: 0.9, r: 0, g: 1, b: 1, a: 0.2 }] },
      drawOrder: [{ t: 0.3, order: ['s3', 's1', 's2'], c: 'stepped' }, { t: 0.6, order: ['s2', 'gone', 's3', 's2'], c: 'stepped' }],
    })],
  }, { img: [10, 10] });
  const rig = new Rig(plain(c.$('buildSpine().sk')));
  for (const t of [0, 0.1, 0.2, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1]) {
    const ed = plain(c.$(`P = computePose(true, ${t}, { anim: S.anims[0] })`));
    const sp = rig.pose('blink', t);
    assert.deepEqual(sp.att, { s1: ed.att.s1, s2: ed.att.s2, s3: ed.att.s3 }, `attachments at ${t}`);
    for (const id of ['s1', 's2', 's3']) {
      ed.color[id].forEach((v, i) => assert.ok(Math.abs(v - sp.color[id][i]) < 0.004, `colour ${id} at ${t}`));
    }
    assert.deepEqual(sp.order, plain(c.$('slotOrder(P).map((s) => s.id)')), `draw order at ${t}`);
  }
});

test('weighted and deformed meshes land on the same vertices', () => {
  const uvs = [0, 0, 1, 0, 1, 1, 0, 1];
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 50), bone('b2', 'b1', 50, 0, 30, 50)],
    slots: [
      slot('s1', 'b1', { m: { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs, tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: [-10, 10, 10, 10, 10, -10, -10, -10], weights: null } }),
      slot('s2', 'root', { w: { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs, tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: null,
        weights: [[{ b: 'b1', w: 1, lx: 0, ly: 10 }], [{ b: 'b1', w: 0.5, lx: 40, ly: 10 }, { b: 'b2', w: 0.5, lx: -10, ly: 10 }], [{ b: 'b2', w: 1, lx: 30, ly: -10 }], [{ b: 'b1', w: 1, lx: 0, ly: -10 }]] } }),
    ],
    anims: [anim({
      name: 'wobble', duration: 1,
      bones: { b2: { rotate: [{ t: 0, v: 0 }, { t: 1, v: -60 }] } },
      deform: { s1: { m: [{ t: 0.2, o: [0, 0, 5, 5, 0, 0, -3, 2], c: 'smooth' }, { t: 0.8, o: [0, 0, -5, 0, 2, 2, 0, 0] }] } },
    })],
  }, { img: [20, 20] });
  const sk = plain(c.$('buildSpine().sk'));
  const rig = new Rig(sk);
  const mesh = sk.skins[0].attachments;
  for (const t of [0, 0.1, 0.2, 0.5, 0.8, 1]) {
    const sp = rig.pose('wobble', t);
    const ed = c.$(`P = computePose(true, ${t}, { anim: S.anims[0] })`);
    // unweighted: bone world applied to setup vertices plus the deform offsets
    const off = sp.deform('s1', 'm') || [];
    const W = sp.world.b1;
    const v = mesh.s1.m.vertices;
    const edV = plain(c.$('meshWorld(S.slots[0], S.slots[0].atts.m, P)'));
    for (let i = 0; i < v.length; i += 2) {
      const x = v[i] + (off[i] || 0), y = v[i + 1] + (off[i + 1] || 0);
      assert.ok(Math.abs(W[0] * x + W[2] * y + W[4] - edV[i]) < 0.01 && Math.abs(W[1] * x + W[3] * y + W[5] - edV[i + 1]) < 0.01, `deformed vertex ${i / 2} at ${t}`);
    }
    // weighted: count, then bone index, x, y, weight per influence
    const wv = mesh.s2.w.vertices;
    const edW = plain(c.$('meshWorld(S.slots[1], S.slots[1].atts.w, P)'));
    for (let i = 0, k = 0; i < wv.length; k += 2) {
      let x = 0, y = 0;
      const n = wv[i++];
      for (let j = 0; j < n; j++, i += 4) {
        const B = sp.world[sk.bones[wv[i]].name];
        x += (B[0] * wv[i + 1] + B[2] * wv[i + 2] + B[4]) * wv[i + 3];
        y += (B[1] * wv[i + 1] + B[3] * wv[i + 2] + B[5]) * wv[i + 3];
      }
      assert.ok(Math.abs(x - edW[k]) < 0.01 && Math.abs(y - edW[k + 1]) < 0.01, `weighted vertex ${k / 2} at ${t}`);
    }
    void ed;
  }
});

// A skin replacing a deformed mesh by its own mesh of the same name, a setup piece only
// a skin holds, an empty skin: under each skin set, the game shows and deforms what
// the editor shows.
test('skins: each skin set in a game shows and deforms the pieces the editor shows', () => {
  const uvs = [0, 0, 1, 0, 1, 1, 0, 1];
  const mesh = (verts) => ({ type: 'mesh', image: 'img', cols: 1, rows: 1, uvs, tris: [0, 1, 2, 0, 2, 3], hull: 4, verts, weights: null });
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 50)],
    slots: [slot('s1', 'b1', { m: mesh([-10, 10, 10, 10, 10, -10, -10, -10]) }),
      slot('s2', 'root', { img: region('img') }, { attachment: 'casque' })],
    skins: [{ name: 'default', atts: {} }, { name: 'rouge', atts: { s1: { m: mesh([-30, 30, 30, 30, 30, -30, -30, -30]) }, s2: { casque: region('img') } } }, { name: 'vide', atts: {} }],
    anims: [anim({
      name: 'wobble', duration: 1,
      bones: { b1: { rotate: [{ t: 0, v: 0 }, { t: 1, v: -60 }] } },
      deform: { s1: { m: [{ t: 0.2, o: [0, 0, 5, 5, 0, 0, -3, 2], c: 'smooth' }, { t: 0.8, o: [0, 0, -5, 0, 2, 2, 0, 0] }] } },
    })],
  }, { img: [20, 20] });
  for (const skin of [0, 1, 2]) {
    c.$(`V.skin = ${skin}`);
    assert.ok(gameRig(c), `skin ${skin} set by its name`);
    assert.ok(sameSlots(c) > 0);
  }
});

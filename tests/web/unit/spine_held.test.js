'use strict';
// Keys held as a game holds them: the editor's values between keys against the
// checker's reading of the export, number for number (32-bit key times and values,
// eased segments as nine stored 32-bit points, straight lines between them).
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, slot, plain, rng } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { sampleTimes } = require('./spine_compare.js');

const CURVES = ['linear', 'stepped', 'smooth', 'in', 'out', 'overshoot', 'anticipate', 'bezier'];

// Keys at random times, some 0.1–1 ms after another, with three-decimal values
// and every curve; the same seed gives the same track.
function randomTrack(r, values) {
  const times = [0, 1];
  for (let k = 0; k < 4; k++) times.push(Math.round(r() * 1000) / 1000);
  for (const t of times.slice()) if (r() < 0.5) times.push(t + (0.1 + r() * 0.9) / 1000);
  return [...new Set(times)].sort((a, b) => a - b).map((t) => {
    const c = CURVES[Math.floor(r() * CURVES.length)];
    return { t, c, ...(c === 'bezier' ? { cb: [r(), r() * 3 - 1, r(), r() * 3 - 1].map((v) => Math.round(v * 1000) / 1000) } : {}), ...values() };
  });
}

const v3 = (r, lo, hi) => Math.round((lo + r() * (hi - lo)) * 1000) / 1000;

// Bones keyed on every channel, no constraint: the applied values are the keys'.
function keyedRig(seed) {
  const r = rng(seed), bones = [bone('root', null)], tracks = {};
  for (let i = 1; i <= 4; i++) {
    bones.push(bone('b' + i, 'root', 10 * i, 0, 0, 30));
    tracks['b' + i] = {
      rotate: randomTrack(r, () => ({ v: v3(r, -200, 200) })),
      translate: randomTrack(r, () => ({ x: v3(r, -80, 80), y: v3(r, -80, 80) })),
      scale: randomTrack(r, () => ({ x: r() < 0.2 ? 1.401 : v3(r, -1.5, 1.5), y: v3(r, 0, 2) })),
    };
  }
  return { bones, anims: [anim({ duration: 1, bones: tracks })] };
}

// Each animation's sample times, and times in the short segments between keys close together.
function times(A) {
  const out = sampleTimes(A, 60);
  for (const tr of Object.values(A.bones)) for (const keys of Object.values(tr)) {
    keys.forEach((k, i) => { const b = keys[i + 1]; if (b && b.t - k.t < 0.002) for (const f of [0.1, 0.5, 0.9]) out.push(k.t + (b.t - k.t) * f); });
  }
  return out.filter((t) => t <= A.duration);
}

test('bone keys: the editor holds every value a game holds from the export, to the last bit', () => {
  for (let seed = 1; seed <= 12; seed++) {
    const c = page(keyedRig(seed));
    const rig = new Rig(plain(c.$('buildSpine().sk')));
    const A = plain(c.$('S.anims[0]'));
    for (const t of times(A)) {
      rig.pose('a', t);
      const L = plain(c.$(`computePose(true, ${t}).local`));
      for (const b of rig.bones) {
        for (const k of ['x', 'y', 'rotation', 'scaleX', 'scaleY']) assert.equal(L[b.name][k], b[k], `seed ${seed} at ${t}: ${b.name}.${k}`);
      }
    }
  }
});

// A piece keyed in colour through curves that leave 0..1, a deformed mesh, and a
// transform whose mixes are keyed: the values a game reads from their frames.
function pieceRig(seed) {
  const r = rng(seed);
  const mesh = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
    verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };
  return {
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 40), bone('src', 'root', 30, 20, 40, 20)],
    slots: [slot('s1', 'b1', { img: mesh }, { color: 'ffffffff', blend: 'normal' })],
    cons: [{ id: 'c1', type: 'transform', name: 'copy', bones: ['b1'], target: 'src', mixRotate: 1, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, offRot: 0, offX: 0, offY: 0 }],
    anims: [anim({ duration: 1,
      color: { s1: randomTrack(r, () => ({ r: v3(r, 0, 1), g: v3(r, 0, 1), b: 1, a: v3(r, 0, 1) })) },
      deform: { s1: { img: randomTrack(r, () => ({ o: Array.from({ length: 8 }, () => v3(r, -8, 8)) })) } },
      cons: { c1: randomTrack(r, () => ({ mixRotate: v3(r, 0, 1), mixX: v3(r, 0, 1) })) } })],
  };
}

test('colour, deform and constraint keys: the editor holds what a game holds', () => {
  for (let seed = 1; seed <= 8; seed++) {
    const c = page(pieceRig(seed), { img: [40, 20] });
    const rig = new Rig(plain(c.$('buildSpine().sk')));
    const A = plain(c.$('S.anims[0]'));
    const con = rig.cons[0];
    for (const t of sampleTimes(A, 60)) {
      const sp = rig.pose('a', t);
      const ed = plain(c.$(`(() => { const P = computePose(true, ${t}); return { color: P.color.s1, deform: P.deform.s1,
        con: conAt(tracksPlan(S.anims[0], boneTopo()), 0, S.cons[0], ${t}) }; })()`));
      ed.color.forEach((v, k) => assert.equal(Math.min(1, Math.max(0, v)), sp.color.s1[k], `seed ${seed} at ${t}: colour ${k}`));
      const off = sp.deform('s1', 'img');
      if (off) off.forEach((v, k) => assert.equal(ed.deform[k], v, `seed ${seed} at ${t}: vertex ${k}`));
      for (const f of ['mixRotate', 'mixX']) assert.equal(ed.con[f], con[f], `seed ${seed} at ${t}: ${f}`);
    }
  }
});

// Seeded rigs for the pose benchmark: a bone tree with keys on every channel,
// weighted 11 × 11 meshes, and IK, transform, path and physics constraints.
'use strict';
const { rng } = require('../../tests/web/lib/rng.js');


const CURVES = ['smooth', 'linear', 'in', 'out', 'overshoot', 'bezier', 'stepped'];
const r3 = (v) => Math.round(v * 1000) / 1000;

function keys(rand, n, dur, make) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const c = CURVES[Math.floor(rand() * CURVES.length)];
    const k = { t: Math.round((dur * i / (n - 1)) * 30) / 30, c, ...make(i) };
    if (c === 'bezier') k.cb = [r3(rand()), r3(rand() * 2 - 0.5), r3(rand()), r3(rand() * 2 - 0.5)];
    out.push(k);
  }
  return out;
}

function makeRig(nBones, nMeshes, seed = 1) {
  const rand = rng(seed * 7919 + nBones * 31 + nMeshes);
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (let i = 1; i < nBones; i++) {
    // mostly chains, sometimes a branch from anywhere earlier
    const p = rand() < 0.7 ? bones[i - 1] : bones[Math.floor(rand() * i)];
    bones.push({ id: 'b' + i, name: 'bone' + i, parent: p.id, x: r3(20 + rand() * 30), y: r3(rand() * 10 - 5),
      rotation: r3(rand() * 60 - 30), scaleX: 1, scaleY: rand() < 0.1 ? -1 : 1, length: r3(20 + rand() * 40) });
  }
  const dur = 2;
  const anim = { name: 'bench', duration: dur, bones: {}, slots: {}, deform: {}, color: {}, cons: {}, drawOrder: [], events: [] };
  for (const b of bones) {
    anim.bones[b.id] = {
      rotate: keys(rand, 6, dur, () => ({ v: r3(rand() * 40 - 20) })),
      translate: keys(rand, 4, dur, () => ({ x: r3(rand() * 6 - 3), y: r3(rand() * 6 - 3) })),
      scale: keys(rand, 4, dur, () => ({ x: r3(0.9 + rand() * 0.2), y: r3(0.9 + rand() * 0.2) })),
    };
  }
  const slots = [];
  const N = 11;
  for (let m = 0; m < nMeshes; m++) {
    const home = Math.floor(rand() * nBones);
    // influences from the home bone and its neighbours in the tree
    const idx = (id) => bones.findIndex((b) => b.id === id);
    const up = bones[home].parent ? idx(bones[home].parent) : home;
    const down = bones.findIndex((b) => b.parent === bones[home].id);
    const near = [home, up, down >= 0 ? down : home, bones[up].parent ? idx(bones[up].parent) : up];
    const uvs = [], weights = [], tris = [];
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        uvs.push(r3(i / (N - 1)), r3(j / (N - 1)));
        const k = 2 + Math.floor(rand() * 3);
        const ws = Array.from({ length: k }, () => 0.1 + rand());
        const sum = ws.reduce((a, b) => a + b, 0);
        weights.push(ws.map((w, q) => ({ b: bones[near[q]].id, w: w / sum, lx: r3((i - 5) * 10), ly: r3((5 - j) * 10) })));
      }
    }
    for (let j = 0; j < N - 1; j++) {
      for (let i = 0; i < N - 1; i++) {
        const a = j * N + i;
        tris.push(a, a + 1, a + N, a + 1, a + N + 1, a + N);
      }
    }
    const id = 's' + (m + 1);
    slots.push({ id, name: 'mesh' + m, bone: bones[home].id, attachment: 'm', color: 'ffffffff', blend: 'normal',
      atts: { m: { type: 'mesh', image: 'img' + (m % 8), cols: N - 1, rows: N - 1, uvs, tris, hull: 40, verts: null, weights,
        region: { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } }, m2: { type: 'region', image: 'img0', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
    anim.slots[id] = [{ t: 0, name: 'm', c: 'stepped' }, { t: 1.5, name: 'm', c: 'stepped' }];
    anim.color[id] = keys(rand, 3, dur, () => ({ r: 1, g: r3(rand()), b: 1, a: r3(0.5 + rand() / 2) }));
  }
  slots.push({ id: 'sp', name: 'chemin_root', bone: 'root', attachment: 'chemin', color: 'ffffffff', blend: 'normal',
    atts: { chemin: { type: 'path', closed: false, pts: [{ x: 0, y: 0, hx: 50, hy: 80 }, { x: 200, y: 100, hx: 50, hy: -40 }, { x: 400, y: 0, hx: 30, hy: 0 }] } } });
  const pick = (lo) => bones[lo + Math.floor(rand() * (nBones - lo))].id;
  const target = (name) => {
    bones.push({ id: name, name, parent: 'root', x: r3(rand() * 200), y: r3(rand() * 200), rotation: 0, scaleX: 1, scaleY: 1, length: 0 });
    anim.bones[name] = { translate: keys(rand, 4, dur, () => ({ x: r3(rand() * 80 - 40), y: r3(rand() * 80 - 40) })) };
    return name;
  };
  const childOf = (id) => bones.find((b) => b.parent === id);
  const chain = () => { for (;;) { const p = pick(1); const c = childOf(p); if (c) return [p, c.id]; } };
  const cons = [];
  for (let i = 0; i < 2; i++) {
    cons.push({ id: 'c' + cons.length, type: 'ik', name: 'ik' + i, bones: chain(), target: target('ikt' + i), mix: 1, bend: i ? -1 : 1 });
  }
  cons.push({ id: 'c' + cons.length, type: 'transform', name: 'tc', bones: [pick(1), pick(1)], target: pick(1), mixRotate: 0.5, mixX: 0.3,
    mixY: 0.3, mixScaleX: 0.2, mixScaleY: 0.2, offRot: 10, offX: 5, offY: 0 });
  cons.push({ id: 'c' + cons.length, type: 'path', name: 'pc', bones: chain(), target: 'sp', position: 0.2, spacing: 4,
    mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 });
  for (let i = 0; i < 2; i++) {
    cons.push({ id: 'c' + cons.length, type: 'physics', name: 'ph' + i, bone: pick(1), x: 0.5, y: 0.5, rotate: 1, scaleX: 0, shearX: 0,
      inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 10, gravity: 50, mix: 1, limit: 5000 });
  }
  for (const c of cons) {
    if (c.type !== 'physics') anim.cons[c.id] = keys(rand, 3, dur, () => ({ mix: 1, mixRotate: r3(rand()), position: r3(rand()) }));
  }
  return { bones, slots, anims: [anim], cons, skins: [{ name: 'default', atts: {} }], events: [], mixes: [] };
}

// Bones in chains of `chain` under the root, every bone keyed on rotate,
// translate and scale with linear keys; no pieces, no constraints.
function makeChainRig(nBones, chain, seed = 1) {
  const rand = rng(seed * 104729 + nBones);
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (let i = 1; i < nBones; i++) {
    const parent = (i - 1) % chain === 0 ? 'root' : bones[i - 1].id;
    bones.push({ id: 'b' + i, name: 'bone' + i, parent, x: r3(20 + rand() * 30), y: r3(rand() * 10 - 5),
      rotation: r3(rand() * 60 - 30), scaleX: 1, scaleY: 1, length: r3(20 + rand() * 40) });
  }
  const dur = 2, linear = (n, make) => keys(rand, n, dur, make).map((k) => ({ ...k, c: 'linear', cb: undefined }));
  const anim = { name: 'bench', duration: dur, bones: {}, slots: {}, deform: {}, color: {}, cons: {}, drawOrder: [], events: [] };
  for (const b of bones) {
    anim.bones[b.id] = {
      rotate: linear(6, () => ({ v: r3(rand() * 40 - 20) })),
      translate: linear(4, () => ({ x: r3(rand() * 6 - 3), y: r3(rand() * 6 - 3) })),
      scale: linear(4, () => ({ x: r3(0.9 + rand() * 0.2), y: r3(0.9 + rand() * 0.2) })),
    };
  }
  return { bones, slots: [], anims: [anim], cons: [], skins: [{ name: 'default', atts: {} }], events: [], mixes: [] };
}

// Run where the editor's scripts are loaded, after S is set: takes every
// influence's lx, ly into its bone's setup frame, from the vertex's place in the
// mesh's home bone, as binding does.
const BIND = `(() => {
  const P = computePose(false, 0);
  for (const s of S.slots) {
    const m = s.atts.m;
    if (!m || !m.weights) continue;
    const H = P.world[s.bone];
    for (const infl of m.weights) {
      const w = M.ap(H, infl[0].lx, infl[0].ly);
      for (const inf of infl) {
        const l = M.ap(M.inv(P.world[inf.b]), w.x, w.y);
        inf.lx = Math.round(l.x * 1000) / 1000; inf.ly = Math.round(l.y * 1000) / 1000;
      }
    }
  }
})()`;

module.exports = { makeRig, makeChainRig, rng, BIND };

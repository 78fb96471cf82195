'use strict';
// Creating constraints and masks: the records, their names and places, the refusals.
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, picture, region, slot, bone, plain, near } = require('./stage_fixture.js');

function arm(extra = {}) {
  const c = stage({
    bones: [bone('root', null), bone('upper', 'root', 0, 0, -30, 60), bone('fore', 'upper', 60, 0, 40, 50), bone('solo', 'root', -50, 0, 90, 30)],
    slots: [slot('hand', 'fore', { h: region('h', 10, 5, 20, 1.5, 1) })],
    ...extra,
  });
  picture(c, 'h', 40, 20);
  return c;
}

const tipOf = (c, id) => plain(c.$(`(() => { const W = computePose(false, 0).world['${id}'], b = boneById('${id}'); return [W[0] * Math.max(b.length, 1) + W[4], W[1] * Math.max(b.length, 1) + W[5]]; })()`));

test('"+ IK": a zero-length target under the root on the tip, the chain of two (one under the root), names made unique', () => {
  const c = arm();
  const tip = tipOf(c, 'fore');
  const k = plain(c.$("addIKFor('fore')"));
  const t = plain(c.$(`boneById(${JSON.stringify(k.target)})`));
  assert.deepEqual([k.type, k.name, k.bones, k.mix, k.bend], ['ik', 'ik_fore', ['upper', 'fore'], 1, 1]);
  assert.deepEqual([t.name, t.parent, t.length], ['cible_fore', 'root', 0]);
  const W = plain(c.$(`computePose(false, 0).world[${JSON.stringify(t.id)}]`));
  assert.ok(near(W[4], tip[0], 2e-3) && near(W[5], tip[1], 2e-3), 'on the tip');
  assert.deepEqual(plain(c.$('V.sel')), { kind: 'con', id: k.id });
  assert.equal(c.toasts.pop(), 'Contrainte IK créée : déplace l\'os « cible_fore » et le membre suit.');
  const k2 = plain(c.$("addIKFor('fore')"));
  assert.equal(k2.name, 'ik_fore_2');
  assert.equal(c.$(`boneById(${JSON.stringify(k2.target)}).name`), 'cible_fore_2');
  assert.deepEqual(plain(c.$("addIKFor('upper')")).bones, ['upper'], 'under the root: the bone alone');
  c.$("V.sel = { kind: 'slot', id: 'hand' }");
  assert.deepEqual(plain(c.$('addIKFor(selBone())')).bones, ['upper', 'fore'], 'a piece stands for its bone');
  assert.equal(c.$('undoS.length'), 4);
});

test('a root of another id: targets, copies and paths hang from it, and its child alone makes the chain', () => {
  const c = stage({
    bones: [bone('hanches', null), bone('upper', 'hanches', 0, 0, -30, 60), bone('fore', 'upper', 60, 0, 40, 50)],
  });
  const ik = plain(c.$("addIKFor('upper')"));
  assert.deepEqual([ik.bones, c.$(`boneById(${JSON.stringify(ik.target)}).parent`)], [['upper'], 'hanches']);
  assert.equal(c.$("addPathFor('upper').target && S.slots[S.slots.length - 1].bone"), 'hanches');
  c.$("S.bones = S.bones.filter((b) => b.id !== 'fore' && b.name !== 'cible_upper')");
  assert.equal(plain(c.$("addTransformFor('upper')")).target, 'hanches');
  assert.equal(c.$('undoS.length'), 3);
});

test('refused creations say why and take no undo step', () => {
  const c = arm();
  const cases = [
    ['addIKFor(null)', "Sélectionne l'os du bout du membre (avant-bras, tibia…)."],
    ["addIKFor('root')", "Sélectionne l'os du bout du membre (avant-bras, tibia…)."],
    ["addTransformFor('root')", "Sélectionne d'abord l'os qui doit copier un autre os."],
    ["addPathFor('nope')", 'Sélectionne le premier os de la chaîne qui doit suivre le chemin.'],
    ['addPhysicsFor(null)', "Sélectionne l'os qui doit bouger tout seul (oreille, queue, cape…)."],
    ['addClipFor(null)', 'Sélectionne la pièce à masquer.'],
  ];
  for (const [call, msg] of cases) {
    assert.equal(c.$(call), null, call);
    assert.equal(c.toasts.pop(), msg);
  }
  c.$("S.slots.push({ id: 'ghost', name: 'ghost', bone: 'root', attachment: null, atts: {} })");
  assert.equal(c.$("addClipFor('ghost')"), null);
  assert.equal(c.toasts.pop(), 'Sélectionne une pièce avec une image.');
  assert.deepEqual([c.$('undoS.length'), c.$('S.cons.length')], [0, 0]);
});

test('"+ Transformation" copies the first other bone (the root when none); "+ Physique" takes the defaults', () => {
  const c = arm();
  const t = plain(c.$("addTransformFor('fore')"));
  assert.deepEqual([t.name, t.bones, t.target, t.mixRotate, t.mixX, t.mixScaleY, t.offRot], ['copie_fore', ['fore'], 'upper', 1, 0, 0, 0]);
  const lone = stage({ bones: [bone('root', null), bone('tail', 'root', 0, 0, 0, 30)] });
  assert.equal(lone.$("addTransformFor('tail').target"), 'root');
  const p = plain(c.$("addPhysicsFor('solo')"));
  assert.deepEqual(p, { id: p.id, type: 'physics', name: 'physique_solo', bone: 'solo', x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0,
    inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 });
});

test('"+ Chemin": the chain of first children, three anchors on it, stored in the root frame', () => {
  const bones = [bone('root', null, 100, 50, 30, 0, 2, 2)];
  for (let i = 0; i < 20; i++) bones.push(bone('b' + i, i ? 'b' + (i - 1) : 'root', i ? 20 : 0, 0, 0, 20));
  const c = stage({ bones });
  const W = plain(c.$('computePose(false, 0).world'));
  const k = plain(c.$("addPathFor('b0')"));
  assert.equal(k.bones.length, 13);
  assert.deepEqual([k.name, k.position, k.spacing, k.mixRotate, k.mixX, k.mixY, k.offRot], ['suivre_b0', 0, 0, 1, 1, 1, 0]);
  const piece = plain(c.$(`slotById(${JSON.stringify(k.target)})`));
  assert.deepEqual([piece.name, piece.bone, piece.attachment, c.$('S.slots.length - 1'), piece.atts.chemin.closed], ['chemin_b0', 'root', 'chemin', c.$(`S.slots.indexOf(slotById(${JSON.stringify(k.target)}))`), false]);
  // Drawn anchors lie on the chain's origins before it follows the path: b0, b7 (floor(14 / 2)), the tip of b12 at 40.
  const drawn = piece.atts.chemin.pts.map((p) => [W.root[0] * p.x + W.root[2] * p.y + W.root[4], W.root[1] * p.x + W.root[3] * p.y + W.root[5]]);
  const at = (id, len = 0) => [W[id][0] * len + W[id][4], W[id][1] * len + W[id][5]];
  for (const [i, want] of [[0, at('b0')], [1, at('b7')], [2, at('b12', 40)]]) {
    assert.ok(near(drawn[i][0], want[0], 0.05) && near(drawn[i][1], want[1], 0.05), `anchor ${i}`);
  }
  const one = stage({ bones: [bone('root', null), bone('tail', 'root', 10, 0, 90, 25)] });
  const p1 = plain(one.$("slotById(addPathFor('tail').target).atts.chemin.pts"));
  assert.deepEqual(p1.map((p) => [p.x, p.y]), [[10, 0], [10, 40], [10, 40]], 'one bone: its origin, then its far point twice');
  assert.deepEqual(p1.map((p) => [p.hx, p.hy]), [[0, 10], [0, 10], [0, 0]]);
});

test('"+ Masque": four corners over the picture in the bone frame, just behind the piece, ending at it', () => {
  const c = arm();
  c.$("addIKFor('fore')");
  const mask = plain(c.$("addClipFor('hand')"));
  const ids = plain(c.$('S.slots.map((s) => s.id)'));
  assert.deepEqual(ids, [mask.id, 'hand']);
  assert.deepEqual([mask.name, mask.bone, mask.attachment, mask.atts.masque.end], ['masque_hand', 'fore', 'masque', 'hand']);
  const corners = plain(c.$("regionCorners(slotById('hand'), slotById('hand').atts.h, computePose(false, 0))"));
  const W = plain(c.$('computePose(false, 0).world.fore'));
  mask.atts.masque.pts.forEach((p, i) => {
    assert.ok(near(W[0] * p.x + W[2] * p.y + W[4], corners[i][0], 0.02) && near(W[1] * p.x + W[3] * p.y + W[5], corners[i][1], 0.02), `corner ${i}`);
  });
  assert.deepEqual(plain(c.$('V.sel')), { kind: 'slot', id: mask.id });
  assert.equal(c.toasts.pop(), 'Masque créé : déplace ses coins (outil V) pour choisir la partie visible.');
});

// A rig with one constraint of each kind: an IK of two bones to a target, a copy, a
// path along a chain of three, a physics bone; each with a key.
function constrained() {
  const c = stage({
    bones: [bone('root', null), bone('upper', 'root', 0, 0, -30, 60), bone('fore', 'upper', 60, 0, 40, 50),
      bone('tgt', 'root', 90, 40, 0, 0), bone('tail1', 'root', -40, 0, 180, 30), bone('tail2', 'tail1', 30, 0, 0, 30),
      bone('tail3', 'tail2', 30, 0, 0, 30), bone('ear', 'root', 0, 80, 90, 20), bone('src', 'root', 20, 20, 0, 10)],
    slots: [slot('curve', 'root', { p: { type: 'path', closed: false, pts: [{ x: 0, y: 0, hx: 5, hy: 0 }, { x: 40, y: 0, hx: 5, hy: 0 }] } })],
    cons: [
      { id: 'k', type: 'ik', name: 'ik_arm', bones: ['upper', 'fore'], target: 'tgt', mix: 1, bend: 1 },
      { id: 't', type: 'transform', name: 'copy', bones: ['ear'], target: 'src', mixRotate: 1, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, offRot: 0, offX: 0, offY: 0 },
      { id: 'p', type: 'path', name: 'follow', bones: ['tail1', 'tail2', 'tail3'], target: 'curve', position: 0, spacing: 0, mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 },
      { id: 'h', type: 'physics', name: 'bounce', bone: 'ear', x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0 },
    ],
    anims: [{ name: 'a', duration: 2, bones: {}, slots: {}, deform: {},
      cons: { k: [{ t: 0, mix: 1 }, { t: 1, mix: 0.5 }], t: [{ t: 0, mixRotate: 1 }, { t: 1, mixRotate: 0 }], p: [{ t: 0, position: 0 }, { t: 1, position: 0.5 }] } }],
  });
  return c;
}

// Every exported constraint names bones and targets of the file, every constraint
// of the project is exported, and every constraint timeline names one of them.
function exportedConstraints(c) {
  const sk = plain(c.$('buildSpine().sk'));
  const bones = new Set(sk.bones.map((b) => b.name));
  const slots = new Set(sk.slots.map((s) => s.name));
  const names = [];
  for (const kind of ['ik', 'transform', 'path', 'physics']) {
    for (const k of sk[kind] || []) {
      for (const b of k.bones || [k.bone]) assert.ok(bones.has(b), `${k.name} names bone ${b}`);
      if (k.target) assert.ok((kind === 'path' ? slots : bones).has(k.target), `${k.name} target ${k.target}`);
      names.push(k.name);
    }
  }
  assert.equal(names.length, c.$('S.cons.length'), 'every constraint kept is exported');
  for (const A of Object.values(sk.animations)) {
    for (const kind of ['ik', 'transform', 'path']) {
      for (const n of Object.keys(A[kind] || {})) assert.ok(names.includes(n), `timeline of ${n}`);
    }
  }
  return names.sort();
}

test('deleting a bone drops the constraints it leaves without a target, bone or member, keys and all, in one undo step', () => {
  const cases = [
    // bone deleted → constraints left (by name), members of those that live on
    ['tgt', ['bounce', 'copy', 'follow'], {}],
    ['fore', ['bounce', 'copy', 'follow', 'ik_arm'], { k: ['upper'] }],
    ['upper', ['bounce', 'copy', 'follow', 'ik_arm'], { k: ['fore'] }],
    ['src', ['bounce', 'follow', 'ik_arm'], {}],
    ['ear', ['follow', 'ik_arm'], {}],
    ['tail2', ['bounce', 'copy', 'follow', 'ik_arm'], { p: ['tail1', 'tail3'] }],
  ];
  for (const [id, kept, members] of cases) {
    const c = constrained();
    const before = exportedConstraints(c);
    c.$(`V.sel = { kind: 'bone', id: '${id}' }`);
    assert.equal(c.$("runCommand('delSel')"), true, id);
    assert.deepEqual(exportedConstraints(c), kept, `after deleting ${id}`);
    for (const [cid, bones] of Object.entries(members)) assert.deepEqual(plain(c.$(`conById('${cid}').bones`)), bones, `${id}: ${cid}`);
    const keyed = plain(c.$('Object.keys(S.anims[0].cons)')).sort();
    assert.deepEqual(keyed, plain(c.$('S.cons.filter((k) => k.type !== "physics").map((k) => k.id)')).sort(), `${id}: keys follow`);
    assert.equal(c.$('undoS.length'), 1, 'one undo step');
    c.$('undo()');
    assert.deepEqual(exportedConstraints(c), before, `undo after ${id}`);
  }
  // the whole chain gone: the path goes too
  const c = constrained();
  for (const id of ['tail3', 'tail2', 'tail1']) c.$(`deleteBone('${id}')`);
  assert.deepEqual(exportedConstraints(c), ['bounce', 'copy', 'ik_arm']);
});

test('deleting the piece a path follows drops the path constraint and its keys in the same undo step', () => {
  const c = constrained();
  c.$("V.sel = { kind: 'slot', id: 'curve' }");
  assert.equal(c.$("runCommand('delSel')"), true);
  assert.deepEqual(exportedConstraints(c), ['bounce', 'copy', 'ik_arm']);
  assert.equal(c.$("'p' in S.anims[0].cons"), false);
  assert.equal(c.$('undoS.length'), 1);
  c.$('undo()');
  assert.deepEqual(exportedConstraints(c), ['bounce', 'copy', 'follow', 'ik_arm']);
});

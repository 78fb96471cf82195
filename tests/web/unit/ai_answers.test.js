// AI answers into the project: compact animations (applyAnimJSON, animExtras),
// compact rigs (applyRig), the descriptions and compact forms the prompts carry.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { aiPage, character, piece, region, segment, plain } = require('./ai_fixture.js');

const apply = (c, answer, ix) => c.$(`applyAnimJSON(JSON.parse(${JSON.stringify(answer)})${ix === undefined ? '' : ', ' + ix})`);
const animJSON = (c, i) => plain(c.$(`S.anims[${i}]`));
const undoDepth = (c) => c.$('undoS.length');
// One key on a known bone: an answer that applies something.
const TRACK = '"bones":{"tete":{"rotate":[[0,1]]}}';

test('animation answers: names, durations, times, values and curves as the table says', () => {
  const cases = [
    ['a space and 45 s', `{"name":"mon idle", "duration":45,${TRACK}}`, (a) => [a.name, a.duration], ['mon_idle', 30]],
    ['no name, no duration', `{${TRACK}}`, (a) => [a.name, a.duration], ['animation', 2]],
    ['a long name is cut at 40', `{"name":"${'x'.repeat(50)}",${TRACK}}`, (a) => a.name.length, 40],
    ['duration 0 and a text', `{"duration":0,${TRACK}}`, (a) => a.duration, 2],
    ['a tiny duration', `{"duration":0.01,${TRACK}}`, (a) => a.duration, 0.1],
    ['times on the grid and inside', '{"duration":2,"bones":{"tete":{"rotate":[[0.51,1],[-1,2],[9,3]]}}}',
      (a) => a.bones.b_tete.rotate.map((k) => [k.t, k.v]), [[0, 2], [0.5, 1], [2, 3]]],
    ['the last of two keys at one time', '{"bones":{"tete":{"rotate":[[0.5,10],[0.5,20]]}}}',
      (a) => a.bones.b_tete.rotate.map((k) => k.v), [20]],
    ['curves outside the seven become smooth', '{"bones":{"tete":{"rotate":[[0,1,"bezier"],[0.5,1,"linear"],[1,1,7],[1.5,1,"anticipate"],[1.8,1]]}}}',
      (a) => a.bones.b_tete.rotate.map((k) => k.c), ['smooth', 'linear', 'smooth', 'anticipate', 'smooth']],
    ['a scale with a null', '{"bones":{"tete":{"scale":[[1,null,2]]}}}', (a) => plain(a.bones.b_tete.scale), [{ t: 1, x: 1, y: 2, c: 'smooth' }]],
    ['values rounded to 3 decimals, texts as absent, a key without a number dropped', '{"bones":{"tete":{"translate":[[0,1.23456,"x"]],"rotate":[[0,"a"]]}}}',
      (a) => [a.bones.b_tete.translate[0].x, a.bones.b_tete.translate[0].y, 'rotate' in a.bones.b_tete], [1.235, 0, false]],
    ['non-finite numbers are absent', '{"duration":1e999,"bones":{"tete":{"rotate":[[1e999,5],[1,1e999]],"scale":[[0,-1e999,2]]}}}',
      (a) => [a.duration, plain(a.bones.b_tete)], [2, { rotate: [{ t: 0, v: 5, c: 'smooth' }], scale: [{ t: 0, x: 1, y: 2, c: 'smooth' }] }]],
    ['unknown bones, malformed keys and empty channels are skipped', '{"bones":{"nope":{"rotate":[[0,1]]},"tete":{"rotate":[5,"x",null]},"torse":[1],"bassin":{"rotate":[[0,1]]}}}',
      (a) => Object.keys(a.bones), ['b_bassin']],
    ['slot keys: unknown variants dropped, null hides', '{"slots":{"yeux":[[0,"yeux_ouverts"],[0.5,"fermes"],[1,null],[1.5]],"nope":[[0,null]],"tete":"x"}}',
      (a) => plain(a.slots), { s_yeux: [{ t: 0, name: 'yeux_ouverts', c: 'stepped' }, { t: 1, name: null, c: 'stepped' }, { t: 1.5, name: null, c: 'stepped' }] }],
    ['a loop flag', `{"loop":false,${TRACK}}`, (a) => a.loop, false],
  ];
  for (const [what, answer, read, want] of cases) {
    const c = aiPage();
    const i = apply(c, answer);
    assert.deepEqual(plain(read(c.$(`S.anims[${i}]`))), want, what);
  }
});

test('names from answers are plain names, never prototype members', () => {
  const state = character();
  state.bones[3].name = 'constructor';
  const c = aiPage(state);
  const i = apply(c, '{"name":"toString","bones":{"constructor":{"rotate":[[0,4]]},"__proto__":{"rotate":[[0,1]]},"toString":{"rotate":[[0,2]]}},"slots":{"yeux":[[0,"constructor"],[0.2,"__proto__"],[0.4,"toString"]],"constructor":[[0,null]]}}');
  const a = c.$(`S.anims[${i}]`);
  assert.equal(a.name, 'toString');
  assert.deepEqual(plain(Object.keys(a.bones)), ['b_tete']);
  assert.deepEqual(plain(Object.keys(a.slots)), []);
  assert.equal(Object.getPrototypeOf(a.bones), null);
  assert.equal(c.$('Object.prototype.polluted'), undefined);
});

test('an answer replaces the animation of its name or of the given index, else is appended', () => {
  const c = aiPage();
  const before = undoDepth(c);
  assert.equal(apply(c, '{"name":"idle","duration":1,"bones":{"torse":{"rotate":[[0,3]]}}}'), 0);
  assert.deepEqual(Object.keys(animJSON(c, 0).bones), ['b_torse'], 'the old tracks are gone');
  assert.equal(apply(c, `{"name":"walk",${TRACK}}`), 1);
  assert.equal(apply(c, `{"name":"autre nom","duration":3,${TRACK}}`, 1), 1);
  assert.deepEqual([animJSON(c, 1).name, animJSON(c, 1).duration], ['walk', 3], 'the replaced one keeps its name');
  assert.equal(apply(c, `{"name":"walk",${TRACK}}`, 7), 2, 'a missing index appends');
  assert.equal(animJSON(c, 2).name, 'walk_2');
  assert.equal(undoDepth(c) - before, 4, 'one undo step each');
  assert.deepEqual(plain(c.$('[V.anim, V.time, V.mode, V.keySel]')), [2, 0, 'anim', null]);
  for (const bad of ['null', '[]', '"texte"', '3']) {
    assert.throws(() => apply(c, bad), /Réponse vide/);
  }
  assert.equal(undoDepth(c) - before, 4, 'a refused answer takes no undo step');
  assert.equal(c.$('S.anims.length'), 3);
});

test('a partial draw order keeps every other piece by its setup neighbours', () => {
  const c = aiPage();
  const i = apply(c, '{"duration":1,"drawOrder":[[0.5,["tete","nope","queue","tete"]],[0,["bras"]],[0.5,[]],[1,"x"]]}');
  const names = (k) => k.order.map((id) => c.$(`slotById(${JSON.stringify(id)}).name`));
  const keys = plain(c.$(`S.anims[${i}].drawOrder`));
  assert.deepEqual(keys.map((k) => k.t), [0, 0.5, 0.5], 'sorted, equal times kept in answer order');
  assert.deepEqual(names(keys[0]), ['queue', 'torse', 'bras', 'tete', 'yeux', 'yeux_mi']);
  assert.deepEqual(names(keys[1]), ['tete', 'queue', 'torse', 'bras', 'yeux', 'yeux_mi']);
  assert.deepEqual(names(keys[2]), ['queue', 'torse', 'bras', 'tete', 'yeux', 'yeux_mi']);
  assert.ok(keys.every((k) => k.c === 'stepped'));
});

test('animToCompact gives back what applyAnimJSON read', () => {
  const c = aiPage();
  const answer = {
    name: 'win', duration: 1.6, loop: false,
    bones: { tete: { rotate: [[0, 0, 'smooth'], [0.6, 6, 'out']], translate: [[0, 1, 2, 'linear']] }, bassin: { scale: [[0, 1.1, 0.9, 'in']] } },
    slots: { yeux: [[0, 'yeux_ouverts'], [0.5, null]] },
    drawOrder: [[0.2, ['bras', 'queue', 'torse', 'tete', 'yeux', 'yeux_mi']]],
  };
  const i = apply(c, JSON.stringify(answer));
  assert.deepEqual(plain(c.$(`animToCompact(S.anims[${i}])`)), {
    name: 'win', duration: 1.6,
    bones: { tete: answer.bones.tete, bassin: answer.bones.bassin },
    slots: answer.slots, loop: false, drawOrder: answer.drawOrder,
  });
});

const rig = (c, answer) => c.$(`applyRig(${JSON.stringify(answer)})`);
const boneNames = (c) => plain(c.$('S.bones.map((b) => b.name)'));
const parentOf = (c, name) => c.$(`(() => { const b = S.bones.find((x) => x.name === ${JSON.stringify(name)}); return boneById(b.parent).name; })()`);

test('rig answers: order, parents, tips, names and placements', () => {
  const c = aiPage();
  const worldOf = (name) => plain(c.$(`(() => { const s = S.slots.find((x) => x.name === ${JSON.stringify(name)});
    const P = computePose(false, 0); return M.dec(regionWorld(s, s.atts[s.attachment], P)); })()`));
  const torsoBefore = worldOf('torse');
  const n = rig(c, {
    bones: [
      { name: 'bras', parent: 'torse haut', x: -30, y: 640, tipX: -30, tipY: 550 },
      { name: 'torse haut', parent: 'root', x: 0, y: 500, tipX: 0, tipY: 650 },
      { name: 'point', parent: 'torse haut', x: 5, y: 5, tipX: 5, tipY: 5 },
      { name: 'root', x: 1, y: 1 }, null, { parent: 'root' },
      { name: 'sans_bout', x: 10, y: 20 },
      { name: 'infini', x: 1e999, y: 3, tipX: 'x', tipY: 1e999 },
      { name: 'constructor', parent: '__proto__', x: 0, y: 0, tipX: 10, tipY: 0 },
    ],
    attach: { torse: 'torse haut', bras: 'bras', tete: 'nope', nope: 'bras', yeux: 'root' },
  });
  assert.equal(n, 6);
  assert.deepEqual(boneNames(c), ['root', 'bras', 'torse_haut', 'point', 'sans_bout', 'infini', 'constructor']);
  assert.equal(parentOf(c, 'bras'), 'root', 'a parent listed later counts as the root');
  assert.equal(parentOf(c, 'point'), 'torse_haut');
  assert.equal(parentOf(c, 'constructor'), 'root');
  assert.equal(c.$('S.bones.find((b) => b.name === "point").length'), 0);
  assert.deepEqual(segment(c, 'point'), [5, 5, 5, 5]);
  assert.deepEqual(segment(c, 'sans_bout'), [10, 20, 10, 21]);
  assert.deepEqual(segment(c, 'infini'), [0, 3, 0, 4]);
  assert.deepEqual(segment(c, 'torse_haut'), [0, 500, 0, 650]);
  assert.ok(c.$('S.bones.every((b) => ["x", "y", "rotation", "length"].every((k) => Number.isFinite(b[k])))'));
  const bone = (s) => c.$(`boneById(S.slots.find((x) => x.name === "${s}").bone).name`);
  assert.deepEqual(['torse', 'bras', 'tete', 'yeux', 'queue'].map(bone), ['torse_haut', 'bras', 'root', 'root', 'root']);
  const torsoAfter = worldOf('torse');
  for (const k of ['x', 'y', 'rotation']) assert.ok(Math.abs(torsoAfter[k] - torsoBefore[k]) < 1e-3, k);
  assert.deepEqual(plain(c.$('S.anims[0].bones')), {}, 'bone keys go with the bones');
  assert.equal(c.$('V.mode'), 'setup');
});

test('a rig answer without bones changes nothing', () => {
  const c = aiPage();
  const before = [undoDepth(c), boneNames(c)];
  for (const bad of [null, {}, { bones: 'x' }, []]) assert.throws(() => rig(c, bad), /Squelette absent de la réponse/);
  assert.deepEqual([undoDepth(c), boneNames(c)], before);
});

test('merging variants keeps each picture in its former world place', () => {
  const c = aiPage();
  const world = (slot, att) => plain(c.$(`(() => { const s = S.slots.find((x) => x.name === "${slot}");
    return M.dec(regionWorld(s, s.atts["${att}"], computePose(false, 0))); })()`));
  const mi = world('yeux_mi', 'yeux_mi');
  c.$('S.anims[0].slots.s_yeux_mi = [{ t: 0, name: "yeux_mi", c: "stepped" }]; S.anims[0].deform.s_yeux_mi = {};');
  rig(c, {
    bones: [{ name: 'tete', x: 0, y: 650, tipX: 40, tipY: 730 }],
    attach: { yeux: 'tete' },
    variants: { yeux: ['yeux_mi', 'yeux', 'nope'], nope: ['tete'], tete: 'x' },
  });
  assert.deepEqual(plain(c.$('S.slots.map((s) => s.name)')), ['queue', 'torse', 'bras', 'tete', 'yeux']);
  assert.deepEqual(plain(c.$('Object.keys(S.slots[4].atts)')), ['yeux_ouverts', 'yeux_mi']);
  assert.equal(c.$('S.slots[4].attachment'), 'yeux_ouverts');
  const after = world('yeux', 'yeux_mi');
  for (const k of ['x', 'y', 'rotation']) assert.ok(Math.abs(after[k] - mi[k]) < 2e-3, k);
  assert.deepEqual(plain(c.$('[S.anims[0].slots, S.anims[0].deform]')), [{}, {}]);
});

test('mesh entries make and bind meshes through the piece operations', () => {
  const c = aiPage();
  c.$(`calls = [];
    PIECE_OPS.makeMesh = (s, name, cols, rows) => { calls.push(['make', s.name, name, cols, rows]); s.atts[name].type = 'mesh'; };
    PIECE_OPS.bindMesh = (s, name, ids) => calls.push(['bind', s.name, name, ids.map((id) => boneById(id).name)]);`);
  c.$('S.slots[1].atts.p_torse.type = "mesh"; S.slots.push({ id: "s_cache", name: "cache", bone: "root", attachment: null, atts: {} });');
  rig(c, {
    bones: [{ name: 'q1', x: 20, y: 400, tipX: 0, tipY: 370 }, { name: 'q2', parent: 'q1', x: 0, y: 370, tipX: -20, tipY: 340 }, { name: 'bassin', x: 0, y: 400, tipX: 0, tipY: 500 }],
    meshes: [
      { slot: 'queue', bones: ['q1', 'q2', 'q1', 'nope'], cols: 0, rows: 1e999 },
      { slot: 'torse', bones: ['bassin'], cols: 4, rows: 4 },
      { slot: 'bras', bones: ['nope'] },
      { slot: 'cache', bones: ['q1'] },
      { slot: 'nope', bones: ['q1'] }, null,
    ],
  });
  assert.deepEqual(plain(c.$('calls')), [
    ['make', 'queue', 'p_queue', 3, 5],
    ['bind', 'queue', 'p_queue', ['q1', 'q2']],
    ['bind', 'torse', 'p_torse', ['bassin']],
  ]);
});

test('rigToCompact read back by applyRig gives the same skeleton', () => {
  const c = aiPage();
  const compact = plain(c.$('rigToCompact()'));
  const segs = compact.bones.map((b) => segment(c, b.name));
  rig(c, compact);
  assert.deepEqual(compact.bones.map((b) => segment(c, b.name)), segs);
  assert.deepEqual(plain(c.$('rigToCompact()')), compact);
});

test('the descriptions name every bone and piece of the setup pose', () => {
  const state = character();
  state.slots.push({ ...piece('cache', 'b_tete', 'p_tete'), attachment: null }, { id: 's_chemin', name: 'chemin', bone: 'root', attachment: 'c', atts: { c: { type: 'path' } } });
  state.slots[5].atts.yeux_mi2 = region('yeux_mi');
  const c = aiPage(state);
  const sk = c.$('skeletonDesc()').split('\n');
  assert.equal(sk[0], 'OS (repère monde : x vers la droite, y vers le HAUT, sol à y=0, angles en degrés, sens anti-horaire positif) :');
  assert.equal(sk[1], '- os "root" parent=aucun origine_monde=(0, 0) bout_monde=(0, 0) angle_monde=0° longueur=0 pièces=[chemin]');
  assert.equal(sk[4], '- os "tete" parent="torse" origine_monde=(0, 650) bout_monde=(0, 730) angle_monde=90° longueur=80 pièces=[tete, yeux, yeux_mi, cache]');
  assert.equal(sk[5], '- os "bras_g" parent="torse" origine_monde=(-30, 640) bout_monde=(-30, 550) angle_monde=-90° longueur=90 pièces=[bras]');
  assert.deepEqual(sk.slice(9, 11), ['', 'PIÈCES :']);
  assert.equal(sk[16], '- pièce "yeux_mi" (ordre 5, 0=derrière) os="tete" image_visible="yeux_mi" variantes=[yeux_mi, yeux_mi2]');
  assert.equal(sk[17], '- pièce "cache" (ordre 6, 0=derrière) os="tete" image_visible="" variantes=[p_tete]');
  const pd = c.$('piecesDesc()').split('\n');
  assert.equal(pd[1], '- "torse" centre=(0, 575) taille=80×150 rotation=0° ordre=1 (0=derrière) variantes=[p_torse]');
  assert.equal(pd[6], '- "cache" (cachée) variantes=[p_tete]');
  assert.equal(pd[7], '- "chemin" (chemin, pas d\'image)');
});

test('mesh entries with the real mesh operations: a region is made a grid, a mesh only rebound', () => {
  const c = aiPage();
  c.$('makeMesh(S.slots[1], "p_torse", 2, 2); S.slots[1].atts.p_torse.verts[0] += 7;');
  const torso = plain(c.$('S.slots[1].atts.p_torse'));
  rig(c, {
    bones: [{ name: 'bassin', x: 0, y: 400, tipX: 0, tipY: 500 }, { name: 'torse', parent: 'bassin', x: 0, y: 500, tipX: 0, tipY: 650 },
      { name: 'q1', x: 20, y: 400, tipX: 0, tipY: 370 }],
    meshes: [{ slot: 'torse', bones: ['bassin', 'torse'], cols: 9, rows: 9 }, { slot: 'queue', bones: ['q1'], cols: 0 }],
  });
  const after = plain(c.$('S.slots[1].atts.p_torse'));
  assert.deepEqual([after.cols, after.rows, after.uvs], [torso.cols, torso.rows, torso.uvs], 'not made again');
  assert.ok(Array.isArray(after.weights) && after.weights.length === after.uvs.length / 2);
  // bones in the order the weights first name them
  assert.deepEqual(plain(c.$('rigToCompact().meshes')), [
    { slot: 'queue', bones: ['q1'], cols: 3, rows: 5 },
    { slot: 'torse', bones: ['torse', 'bassin'], cols: 2, rows: 2 },
  ]);
});

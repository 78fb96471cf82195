'use strict';
// qaRun on characters with planted faults, each found with a point on the
// stage, and a clean character for which nothing is reported.
const test = require('node:test');
const assert = require('node:assert/strict');
const { qaPage, arm, run, kinds, region, slot, bone, anim, plain } = require('./qa_fixture.js');

const rot = (...kv) => ({ rotate: kv.map(([t, v, c]) => ({ t, v, ...(c ? { c } : {}) })) });
const bend = (name, ...kv) => anim({ name, bones: { avant_bras: rot(...kv) } });
// Whole pixels; the -0 of a residue just under 0 reads as 0.
const px = (v) => Math.round(v) + 0;
const hasPoint = (it) => Array.isArray(it.at) && it.at.every(Number.isFinite);

test('the clean arm bends without any item', () => {
  const c = arm({ anims: [bend('idle', [0, 0], [1, 80], [2, 0])] });
  const rep = run(c);
  assert.deepEqual(rep.items, []);
  assert.equal(rep.score, 100);
  assert.equal(c.$('QA.last.score'), 100, 'the report is kept');
});

test('pieces that only touch: "flat" at the elbow, then a gap when the child turns, fixed by one cap', () => {
  const c = arm({ pieces: 'flat', anims: [bend('idle', [0, 0], [1, 60], [2, 0])] });
  const rep = run(c);
  assert.deepEqual(kinds(rep), ['flat', 'gap']);
  const [flat, gap] = rep.items;
  assert.deepEqual(flat.at.map(px), [0, 200]);
  assert.deepEqual(flat.fix, { type: 'rotule', bone: 'avant_bras', parent: 'bras', J: flat.at, radius: 21, slots: ['avant', 'bras'], doc: 0 });
  assert.equal(gap.t, 1);
  assert.ok(hasPoint(gap) && Math.hypot(gap.at[0], gap.at[1] - 200) < 17, 'circled inside the joint');
  assert.deepEqual(gap.fix, flat.fix, 'the gap offers the same cap');
  const noRig = run(c, { rig: false });
  assert.deepEqual(kinds(noRig), ['gap']);
  assert.equal(noRig.items[0].fix.type, 'soften', 'without the rig checks a gap offers to soften');
});

test('a limb that slides off its joint: "detach" above max(4, 0.6·r), not at it', () => {
  const c = arm({});
  const r = c.$('(() => { const P = computePose(false, 0); return qaJointGeo(qaJoints()[0], P, qaCtx(P)).r; })()');
  const slide = (x) => anim({ name: 'idle', bones: { avant_bras: { translate: [{ t: 0, x: 0, y: 0 }, { t: 1, x, y: 0 }, { t: 2, x: 0, y: 0 }] } } });
  c.$(`S.anims = [${JSON.stringify(slide(0.6 * r))}]; ensureModel()`);
  assert.ok(!kinds(run(c)).includes('detach'), 'exactly at the limit');
  c.$(`S.anims = [${JSON.stringify(slide(30))}]; ensureModel()`);
  const det = run(c).items.find((i) => i.kind === 'detach');
  assert.equal(det.t, 1);
  assert.deepEqual(det.at.map(px), [0, 200], 'where the parent holds the joint');
  assert.equal(det.fix.type, 'untranslate');
  assert.match(det.msg, /\(30 px\) à 1\.00 s dans « idle »/);
});

test('a jerk is reported once per bone, at its first frame', () => {
  const c = arm({ anims: [bend('snap', [0, 0, 'stepped'], [0.5, 60, 'stepped'], [1, 0, 'stepped'], [2, 0])] });
  const pops = run(c).items.filter((i) => i.kind === 'pop');
  assert.equal(pops.length, 1);
  assert.equal(pops[0].bone, 'avant_bras');
  assert.equal(pops[0].t, 0.5);
  assert.deepEqual(pops[0].at.map(px), [0, 200]);
  assert.equal(pops[0].key, 'pop|0|avant_bras');
});

test('a loop that pops: start and end differ, closed at the duration', () => {
  const c = arm({ anims: [bend('wave', [0, 0], [2, 40])] });
  const loop = run(c).items.find((i) => i.kind === 'loop');
  assert.deepEqual([loop.t, loop.bone, loop.at, loop.fix.type], [2, 'avant_bras', null, 'loop']);
  c.$('S.anims[0].name = "landing"');
  assert.ok(!kinds(run(c)).includes('loop'), 'a landing is not meant to loop');
});

test('frames: nF = max(12, min(60, round(20·duration)))', () => {
  const c = qaPage();
  assert.deepEqual([0.1, 0.6, 2.4, 3, 10].map((d) => c.$(`qaFrameCount(${d})`)), [12, 12, 48, 60, 60]);
});

test('rotation limits: over 1.15 times the limit, at the first key holding the largest value', () => {
  const c = arm({ extraBones: [bone('tete', 'root', 0, 320, 90, 40)] });
  const head = (v) => anim({ name: 'idle', loop: false, bones: { tete: rot([0, 0], [0.5, -v], [1, v], [2, 0]) } });
  c.$(`S.anims = [${JSON.stringify(head(17.25))}]; ensureModel()`);
  assert.ok(!kinds(run(c)).includes('limit'), 'exactly 1.15 times 15');
  c.$(`S.anims = [${JSON.stringify(head(18))}]; ensureModel()`);
  const lim = run(c).items.find((i) => i.kind === 'limit');
  assert.deepEqual([lim.t, lim.bone, lim.at.map(px), lim.fix.lim], [0.5, 'tete', [0, 320], 15]);
  assert.match(lim.msg, /tourne de 18° dans « idle » : au-delà de 15°/);
});

test('volume: scale keys that change the area', () => {
  const c = arm({});
  const cases = [[[1.2, 1.2], false], [[1.25, 1.2], false], [[1.5, 1.0], true], [[0.01, 0.01], false], [[0.75, 0.82], false], [[0.7, 0.85], true]];
  for (const [[x, y], want] of cases) {
    c.$(`S.anims = [${JSON.stringify(anim({ name: 'idle', loop: false, bones: { bras: { scale: [{ t: 0.5, x, y }] } } }))}]; ensureModel()`);
    const v = run(c).items.find((i) => i.kind === 'volume');
    assert.equal(!!v, want, `${x} × ${y}`);
    if (v) assert.deepEqual([v.t, v.at, v.fix.type], [0.5, null, 'volume']);
  }
});

test('a mesh that folds over: "flip" at the first frame, circled on the folded triangle', () => {
  const c = arm({});
  c.$(`paintPic('m', 100, 40, [{ rect: [0, 0, 100, 40] }]);
    S.slots.push({ id: 'fm', name: 'fm', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'm',
      uvs: [0, 1, 1, 1, 1, 0, 0, 0], tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: [250, -20, 350, -20, 350, 20, 250, 20], weights: null } } });
    S.anims = [{ name: 'idle', duration: 2, bones: {}, slots: {}, deform: { fm: { m: [{ t: 0, o: [0, 0, 0, 0, 0, 0, 0, 0] }, { t: 1, o: [0, 0, 0, 0, 0, -80, 0, 0] }, { t: 2, o: [0, 0, 0, 0, 0, 0, 0, 0] }] } } }];
    ensureModel()`);
  const flips = run(c).items.filter((i) => i.kind === 'flip');
  assert.equal(flips.length, 1);
  assert.equal(flips[0].slot, 'fm');
  assert.ok(flips[0].t > 0.5 && flips[0].t <= 1);
  assert.ok(hasPoint(flips[0]) && flips[0].at[0] > 250 && flips[0].at[0] < 350);
  assert.equal(flips[0].fix, null, 'the fold comes from a deform key: softening the root, which has no rotation, would mend nothing');
});

test('empty animations get one item and nothing else; a missing index is skipped', () => {
  const c = arm({ anims: [anim({ name: 'vide', events: [{ t: 0, name: 'x' }] })] });
  const rep = run(c, { anims: [0, 5] });
  assert.deepEqual(kinds(rep), ['empty']);
  assert.deepEqual([rep.items[0].t, rep.items[0].at], [0, null]);
  assert.deepEqual(run(c, { anims: [] }).items, []);
});

test('the symbol cell: an animation that leaves it by more than 2 px', () => {
  const c = arm({ anims: [bend('idle', [0, 0], [1, 80], [2, 0])] });
  c.$('S.cell = { x: 0, y: 200, w: 400, h: 400 }');
  assert.ok(!kinds(run(c)).includes('cell'));
  c.$('S.cell = { x: 0, y: 200, w: 40, h: 400 }');
  const cell = run(c).items.find((i) => i.kind === 'cell');
  assert.ok(cell && cell.at === null && /case 40×400/.test(cell.msg));
});

test('a piece hung on the root is attached to it, even over a limb: a ground shadow is no item', () => {
  const c = arm({});
  c.$(`paintPic('ombre', 100, 60, [{ rect: [0, 0, 100, 60] }]);
    S.slots.push({ id: 'ombre', name: 'ombre', bone: 'root', attachment: 'ombre', atts: { ombre: { type: 'region', image: 'ombre', x: 40, y: 150, rotation: 0, scaleX: 1, scaleY: 1 } } })`);
  assert.deepEqual(kinds(run(c, { anims: [] })), [], 'its box centre lies 40 px from the forearm');
  assert.equal(c.$('slotById("ombre").bone'), 'root');
});

test('a pivot off its piece, and a rounded end drawn under the other piece', () => {
  const c = arm({});
  c.$('S.slots[1].atts.p_avant.x = 80');
  assert.ok(kinds(run(c)).includes('pivot'), 'the forearm piece starts 10 px past the elbow');
  // the forearm's rounded end lies under a square-ended upper arm drawn above it
  const o = arm({ pieces: 'flat' });
  o.$(`paintPic('p_avant', 140, 40, [{ capsule: [20, 120, 20, 20] }]); S.slots[1].atts.p_avant.x = 50; S.slots.reverse()`);
  const order = run(o).items.find((i) => i.kind === 'order');
  assert.deepEqual(order && order.fix, { type: 'order', move: 'avant', above: 'bras', doc: 0 });
});

function sideView() {
  const c = qaPage({
    bones: [bone('root', null), bone('bassin', 'root', 0, 200, 90, 50), bone('jambe_g', 'bassin', 0, 0, 180, 150), bone('jambe_d', 'bassin', 0, 5, 180, 150)],
  });
  c.$(`paintPic('corps', 80, 120, [{ rect: [0, 0, 80, 120] }]); paintPic('leg', 40, 150, [{ rect: [0, 0, 40, 150] }])`);
  c.$(`S.slots = ${JSON.stringify([slot('corps', 'bassin', 'corps', region('corps', 40)), slot('leg_g', 'jambe_g', 'leg', region('leg', 75, 0, 90)), slot('leg_d', 'jambe_d', 'leg', region('leg', 75, 0, 90))])}; ensureModel()`);
  return c;
}

test('a side view with both legs in front of the body: "far" sends the far leg behind', () => {
  const c = sideView();
  const far = run(c).items.find((i) => i.kind === 'far');
  assert.deepEqual(far.fix, { type: 'far', slots: ['leg_g'], below: 'corps', doc: 0 });
  assert.deepEqual(far.at.map(px), [0, 200]);
  assert.match(far.msg, /les deux jambes/);
  c.$('boneById("jambe_d").name = "jambe_arriere"');
  assert.deepEqual(run(c).items.find((i) => i.kind === 'far').fix.slots, ['leg_d'], 'a far word names the far limb');
  c.$('S.slots = [S.slots[1], S.slots[0], S.slots[2]]');
  assert.ok(!kinds(run(c)).includes('far'), 'a limb already behind the body');
});

test('image checks read the verdict of every picture in use, circled at its piece', () => {
  const c = arm({});
  // the pixels a canvas would give, and the alpha maps that go with them
  c.$(`const pixels = (key, d) => { images[key].alpha = alphaOfRGBA(d); pixCache.set(key, { entry: images[key], d }); };
    pixels('p_bras', paintRGBA(140, 40, [255, 255, 255, 255], [{ disc: [70, 20, 10], rgba: [200, 0, 0, 255] }]));
    pixels('p_avant', paintRGBA(140, 40, [0, 0, 0, 0], [{ capsule: [20, 120, 20, 20], rgba: [200, 0, 0, 255] }, { rect: [0, 0, 3, 3], rgba: [200, 0, 0, 255] }]))`);
  const rep = run(c, { anims: [] });
  assert.deepEqual(rep.items.map((i) => [i.kind, i.image, i.fix && i.fix.type]), [['notcut', 'p_bras', 'detour'], ['debris', 'p_avant', 'debris']]);
  assert.deepEqual(rep.items[0].at.map(px), [0, 250]);
  // a new picture under the same name is measured again, not served from the cache
  c.$(`images.p_bras = Object.assign({}, images.p_bras)`);
  assert.deepEqual(kinds(run(c, { anims: [] })), ['debris'], 'no pixels readable for the new entry here: no verdict');
});

test('each fix, applied, removes its item on the next check', async () => {
  const detached = () => arm({ anims: [anim({ name: 'idle', bones: { avant_bras: { translate: [{ t: 0, x: 0, y: 0 }, { t: 1, x: 30, y: 0 }, { t: 2, x: 0, y: 0 }] } } })] });
  const underneath = () => {
    const c = arm({ pieces: 'flat' });
    c.$(`paintPic('p_avant', 140, 40, [{ capsule: [20, 120, 20, 20] }]); S.slots.reverse()`);
    return c;
  };
  for (const [kind, make] of [['detach', detached], ['order', underneath], ['far', sideView]]) {
    const c = make();
    const it = run(c).items.find((i) => i.kind === kind);
    assert.ok(it, kind);
    assert.equal(await c.$(`qaApplyFix(${JSON.stringify(it.fix)})`), true, kind);
    assert.ok(!kinds(run(c)).includes(kind), `${kind} is fixed`);
  }
});

test('frames play physics from a stop on a clock of their own: a lagging forearm slides off its joint', () => {
  const swing = anim({ name: 'idle', bones: { bras: { rotate: [{ t: 0, v: 0, c: 'smooth' }, { t: 1, v: 70, c: 'smooth' }, { t: 2, v: 0 }] } } });
  const physics = (shares) => ({ id: 'c1', type: 'physics', name: 'ph', bone: 'avant_bras', scaleX: 0, shearX: 0, inertia: 1, strength: 30,
    damping: 0.9, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000, ...shares });
  const rows = [[null, []], [{ x: 1, y: 1, rotate: 0 }, ['detach']], [{ x: 0, y: 0, rotate: 1 }, []]];
  for (const [shares, want] of rows) {
    const c = arm({ anims: [swing] });
    if (shares) c.$(`S.cons = [${JSON.stringify(physics(shares))}]; ensureModel()`);
    c.$('PHYS.clock = 0.25');
    assert.deepEqual(kinds(run(c)), want, JSON.stringify(shares));
    assert.deepEqual([c.$('PHYS.clock'), c.$('Object.keys(PHYS.cons).length')], [0.25, 0], 'the playback clock is left alone');
  }
});

'use strict';
// Measuring instruments of the quality checks: coverage, driving bones, joints
// and their geometry, triangle signs, and image verdicts on RGBA arrays.
const test = require('node:test');
const assert = require('node:assert/strict');
const { qaPage, arm, region, slot, bone, plain } = require('./qa_fixture.js');

test('coverage context: hidden, faint, path and unknown pieces are left out; alpha decides cover', () => {
  const c = qaPage();
  c.$(`paintPic('sq', 20, 10, [{ rect: [0, 0, 10, 10] }])`);
  const slots = [
    slot('a', 'root', 'sq', region('sq', 0, 0)),
    { ...slot('faint', 'root', 'sq'), color: 'ffffff0a' },
    { ...slot('justvisible', 'root', 'sq'), color: 'ffffff0d' },
    { id: 'hid', name: 'hid', bone: 'root', attachment: null, atts: { sq: region('sq') } },
    { id: 'path', name: 'path', bone: 'root', attachment: 'p', atts: { p: { type: 'path', pts: [] } } },
    slot('nopic', 'root', 'missing'),
  ];
  c.$(`S.slots = ${JSON.stringify(slots)}; ensureModel(); C = qaCtx(computePose(false, 0))`);
  // 0x0a / 255 = 0.039 is under 0.05; 0x0d / 255 = 0.051 is not
  assert.deepEqual(plain(c.$('C.map((e) => [e.s.id, e.ord])')), [['a', 0], ['justvisible', 2]]);
  plain(c.$('C.by.a.box')).forEach((v, k) => assert.ok(Math.abs(v - [-10, -5, 10, 5][k]) < 1e-5, `box ${k}: ${v}`));
  assert.equal(c.$('qaA(C.by.a, -5, 0)'), 255, 'left half opaque');
  assert.equal(c.$('qaA(C.by.a, 5, 0)'), 0);
  assert.equal(c.$('qaA(C.by.a, 30, 0)'), 0, 'outside the box');
  assert.deepEqual(plain(c.$('qaUV(C.by.a, -9.5, 4.5)')), [0.5, 0.5], 'image rows run down');
  assert.equal(c.$('qaCov([null, C.by.a], -5, 0)'), true);
  assert.equal(c.$('qaCov([C.by.a], 5, 0)'), false);
});

test('a weighted mesh is driven by the bones that weigh above 0.2 on some vertex', () => {
  const c = qaPage({ bones: [bone('root', null), bone('b1', 'root'), bone('b2', 'b1'), bone('b3', 'b2')] });
  c.$(`paintPic('m', 10, 10, [{ rect: [0, 0, 10, 10] }]);
    S.slots = [{ id: 's', name: 's', bone: 'b1', attachment: 'm', atts: { m: { type: 'mesh', image: 'm', uvs: [0, 0, 1, 0, 1, 1], tris: [0, 1, 2], verts: null,
      weights: [[{ b: 'b1', w: 0.8, lx: 0, ly: 0 }, { b: 'b3', w: 0.2, lx: 0, ly: 0 }], [{ b: 'b2', w: 0.21, lx: 0, ly: 0 }, { b: 'b1', w: 0.79, lx: 0, ly: 0 }], [{ b: 'b1', w: 1, lx: 0, ly: 0 }]] } } }]`);
  assert.deepEqual(plain(c.$('qaSlotBones(S.slots[0])')), ['b1', 'b2'], 'exactly 0.2 does not drive');
});

test('joints: the nearest ancestor with pieces, none under the root, soft and dropped joints', () => {
  const c = qaPage({ bones: [bone('root', null), bone('a', 'root', 0, 0, 0, 50), bone('gap', 'a', 50, 0), bone('b', 'gap', 0, 0, 0, 50), bone('c', 'b', 50, 0, 0, 50)] });
  c.$(`paintPic('p', 10, 10, [{ rect: [0, 0, 10, 10] }])`);
  const mesh = (b1, b2) => ({ type: 'mesh', image: 'p', uvs: [0, 0, 1, 0, 1, 1], tris: [0, 1, 2], verts: null,
    weights: [[{ b: b1, w: 0.5, lx: 0, ly: 0 }, { b: b2, w: 0.5, lx: 0, ly: 0 }], [{ b: b1, w: 1, lx: 0, ly: 0 }], [{ b: b2, w: 1, lx: 0, ly: 0 }]] });
  c.$(`S.slots = ${JSON.stringify([slot('pa', 'a', 'p'), slot('pb', 'b', 'p'), slot('pbc', 'b', 'p', mesh('b', 'c')), slot('pc', 'c', 'p', mesh('b', 'c'))])}`);
  const joints = plain(c.$('qaJoints().map((j) => [j.b.id, j.p.id, j.child.map((s) => s.id), j.parent.map((s) => s.id), j.soft])'));
  // "a" hangs on the root: no joint; "b" joins "a" across the piece-less "gap";
  // "c" is only ever skinned together with "b": its side would be empty, no joint.
  assert.deepEqual(joints, [['b', 'a', ['pb', 'pbc', 'pc'], ['pa'], false]]);
  c.$(`S.slots.push(${JSON.stringify(slot('pc2', 'c', 'p'))})`);
  assert.deepEqual(plain(c.$('qaJoints().map((j) => [j.b.id, j.child.map((s) => s.id), j.parent.map((s) => s.id), j.soft])'))[1],
    ['c', ['pc2'], ['pb'], true], 'a mesh skinned across the joint makes it soft');
});

test('joint geometry: width across the child, disc of samples, near test, top side', () => {
  const c = arm({ pieces: 'flat' });
  c.$('P = computePose(false, 0); C = qaCtx(P); g = qaJointGeo(qaJoints()[0], P, C)');
  assert.deepEqual(plain(c.$('g.J')).map((v) => Math.round(v) + 0), [0, 200]);
  assert.equal(c.$('g.w'), 42, 'two sides of 20 px, each ending at the first probe off the piece');
  assert.ok(Math.abs(c.$('g.r') - 0.42 * 42) < 1e-9);
  assert.equal(c.$('g.pts.length'), 113, 'every point of the 13 × 13 disc is covered by one side');
  assert.equal(c.$('g.overlap'), 0);
  assert.ok(c.$('g.childOn') && c.$('g.parentOn'));
  assert.equal(c.$('g.childTop'), true);
  const round = arm({ pieces: 'round' });
  round.$('P = computePose(false, 0); g = qaJointGeo(qaJoints()[0], P, qaCtx(P))');
  assert.deepEqual([round.$('g.overlap'), round.$('g.covC'), round.$('g.covP')], [1, 1, 1]);
});

test('joint geometry: a bone of length 0 on its parent\'s origin measures along its own x axis and falls back to 21 px', () => {
  const c = qaPage({ bones: [bone('root', null), bone('p', 'root', 0, 0, 0, 50), bone('b', 'p', 0, 0, 90, 0)] });
  // the child piece is a thin vertical line: along the bone's x axis (world up) its width probe sees nothing
  c.$(`paintPic('wide', 60, 60, [{ rect: [0, 0, 60, 60] }]); paintPic('line', 2, 60, [{ rect: [0, 0, 2, 60] }])`);
  c.$(`S.slots = ${JSON.stringify([slot('sp', 'p', 'wide'), slot('sb', 'b', 'line', region('line', 0, 60))])}`);
  c.$('P = computePose(false, 0); g = qaJointGeo(qaJoints()[0], P, qaCtx(P))');
  assert.equal(c.$('g.w'), 21);
});

test('triangle signs: orientation by area, |area| below 1 is 0', () => {
  const c = qaPage();
  const att = { tris: [0, 1, 2, 0, 2, 1, 0, 1, 3] };
  assert.deepEqual(plain(c.$(`Array.from(qaSigns(${JSON.stringify(att)}, [0, 0, 10, 0, 0, 10, 1, 0.05]))`)), [1, -1, 0]);
});

// Pictures as RGBA arrays: bg is the colour around the shapes; the first shape holding a pixel colours it.
function verdict(c, w, h, bg, shapes) {
  return plain(c.$(`qaVerdict(paintRGBA(${w}, ${h}, ${JSON.stringify(bg)}, ${JSON.stringify(shapes)}), ${w}, ${h})`));
}

test('image verdicts: solid background, halo, stray bits and their limits', () => {
  const c = qaPage();
  const CLEAR = [0, 0, 0, 0], WHITE = [255, 255, 255, 255], RED = [200, 20, 20, 255];
  assert.equal(verdict(c, 60, 60, WHITE, [{ disc: [30, 30, 15], rgba: RED }]).notCut, true, 'opaque background over 2500 pixels');
  assert.equal(verdict(c, 50, 50, WHITE, [{ disc: [25, 25, 12], rgba: RED }]).notCut, false, 'exactly 2500 pixels is never tested');
  // 36 transparent pixels of 3600 are 1 %: never notCut
  assert.equal(verdict(c, 60, 60, WHITE, [{ rect: [0, 0, 6, 6], rgba: CLEAR }, { disc: [30, 30, 15], rgba: RED }]).notCut, false);
  assert.equal(verdict(c, 60, 60, WHITE, [{ rect: [0, 0, 5, 7], rgba: CLEAR }, { disc: [30, 30, 15], rgba: RED }]).notCut, true, '35 pixels: under 1 %');
  const clean = verdict(c, 80, 80, CLEAR, [{ disc: [40, 40, 30], rgba: RED }]);
  assert.deepEqual(clean, { w: 80, h: 80, notCut: false, haloFrac: 0, debris: 0, parts: 1 });
  const halo = verdict(c, 80, 80, CLEAR, [{ disc: [40, 40, 28], rgba: [40, 40, 40, 255] }, { disc: [40, 40, 30], rgba: [250, 250, 250, 255] }]);
  assert.ok(halo.haloFrac > 0.9, 'a white rim around a dark body');
  const green = verdict(c, 80, 80, CLEAR, [{ disc: [40, 40, 28], rgba: RED }, { disc: [40, 40, 30], rgba: [20, 200, 20, 200] }]);
  assert.ok(green.haloFrac > 0.9, 'a green fringe');
  // a ring too small to have more than 40 edge pixels
  assert.equal(verdict(c, 20, 20, CLEAR, [{ disc: [10, 10, 2], rgba: [40, 40, 40, 255] }, { disc: [10, 10, 3], rgba: [250, 250, 250, 255] }]).haloFrac, 0);
  // a largest island of 10,000 pixels makes the limit 40
  const bits = verdict(c, 160, 110, CLEAR, [{ rect: [0, 0, 100, 100], rgba: RED }, { rect: [110, 0, 149, 1], rgba: RED }, { rect: [120, 5, 124, 15], rgba: RED }]);
  assert.deepEqual([bits.debris, bits.parts], [1, 2], 'an island of 39 pixels is debris, one of 40 a part');
  assert.deepEqual(verdict(c, 30, 30, CLEAR, [{ rect: [0, 0, 30, 30], rgba: [9, 9, 9, 32] }]).debris, 0, 'nothing above alpha 32: no island');
});

test('a picture read by its inked box only: the same pixels as read whole, and one read at most', () => {
  const c = qaPage();
  const CLEAR = [0, 0, 0, 0], RED = [200, 20, 20, 255];
  const cases = [ // name, w, h, shapes, alpha map given, reads
    ['a disc inside', 40, 30, [{ disc: [20, 15, 6], rgba: RED }], true, [[14, 9, 12, 12]]],
    ['inked to the edges', 10, 8, [{ rect: [0, 0, 10, 8], rgba: RED }], true, [[0, 0, 10, 8]]],
    ['nothing inked', 10, 8, [], true, []],
    ['no alpha map: read whole', 10, 8, [{ rect: [2, 2, 4, 4], rgba: RED }], false, [[0, 0, 10, 8]]],
  ];
  for (const [name, w, h, shapes, withAlpha, reads] of cases) {
    const got = plain(c.$(`(() => {
      const full = paintRGBA(${w}, ${h}, ${JSON.stringify(CLEAR)}, ${JSON.stringify(shapes)}), reads = [];
      const read = (x, y, bw, bh) => {
        reads.push([x, y, bw, bh]);
        const out = new Uint8ClampedArray(4 * bw * bh);
        for (let v = 0; v < bh; v++) out.set(full.subarray(4 * ((y + v) * ${w} + x), 4 * ((y + v) * ${w} + x + bw)), 4 * v * bw);
        return out;
      };
      const d = qaInkPixels(${withAlpha} ? alphaOfRGBA(full) : null, ${w}, ${h}, read);
      return { same: d.every((b, i) => b === full[i]), reads };
    })()`));
    assert.deepEqual(got, { same: true, reads }, name);
  }
});

// Slot symbols: the prompt, the cell and trim figures, the white background,
// the seven animations and the project a mount builds (pictures stand in as
// registry entries).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { aiPage, plain } = require('./ai_fixture.js');
const { sameWorlds } = require('./spine_compare.js');

const page = () => aiPage();
const json = (v) => JSON.stringify(v);

test('cell and trim figures', () => {
  const c = page();
  for (const [bw, bh, cell, want] of [
    [400, 300, 256, { w: 189, h: 142, yb: 57, cols: 5, rows: 4 }],
    [30, 30, 64, { w: 47, h: 47, yb: 8.5, cols: 2, rows: 2 }],
    [3000, 10, 1024, { w: 758, h: 3, yb: 510.5, cols: 8, rows: 2 }],
  ]) {
    const f = plain(c.$(`symFit(${bw}, ${bh}, ${cell})`));
    assert.deepEqual({ w: f.w, h: f.h, yb: f.yb, cols: f.cols, rows: f.rows }, want, `${bw} × ${bh} in ${cell}`);
  }
  assert.equal(Math.round(c.$('symFit(400, 300, 256).k') * 10000) / 10000, 0.4736);
  for (const [typed, stored] of [['5000', 1024], ['', 256], ['0', 256], ['abc', 256], ['10', 64], ['300', 300], ['-5', 64]]) {
    assert.equal(c.$(`symCellValue(${json(typed)})`), stored, `cell typed ${json(typed)}`);
  }
});

test('prompts: text allowed for lettering, details appended, "libre" is the details alone', () => {
  const c = page();
  const prompt = (type, desc = '', style = 'cartoon') => c.$(`symPrompt({ type: ${json(type)}, style: ${json(style)}, desc: ${json(desc)} })`);
  const tail = '. Transparent background.';
  for (const type of ['bar', 'wild', 'scatter', 'bonus']) assert.ok(prompt(type).endsWith('no other objects' + tail), type);
  for (const type of ['sept', 'cerise', 'coffre']) assert.ok(prompt(type).endsWith('no other objects, no text' + tail), type);
  assert.ok(prompt('cerise', '  golden sparkles ').startsWith('A single slot machine symbol: two shiny red cherries joined by their green stems, golden sparkles. glossy cartoon casino style'));
  assert.ok(prompt('libre', '  a pirate skull ', 'plat').startsWith('A single slot machine symbol: a pirate skull. flat vector illustration, simple shapes'));
  assert.ok(prompt('libre', 'a LUCKY banner').endsWith('no other objects' + tail), 'capitals in the details allow text');
  assert.equal(c.$('SYM_TYPES.length'), 16);
  assert.deepEqual(plain(c.$('[symCost(1), symCost(4)]')), ['≈ 0,15 $', '≈ 0,40 à 0,60 $']);
});

test('opaque test, trim box and white background to transparency', () => {
  const c = page();
  // 5 × 4 white picture with a red 2 × 2 block at (2, 1) and a light pink rim pixel beside it.
  c.$(`(() => {
    const W = 5, H = 4, d = new Uint8ClampedArray(W * H * 4).fill(255);
    const put = (x, y, r, g, b) => { const i = 4 * (y * W + x); d[i] = r; d[i + 1] = g; d[i + 2] = b; };
    for (const [x, y] of [[2, 1], [3, 1], [2, 2], [3, 2]]) put(x, y, 220, 10, 10);
    put(1, 1, 240, 200, 200);
    globalThis.pic = d;
  })()`);
  assert.equal(c.$('symOpaque(pic, 5, 4)'), true);
  c.$('genAlphaFromWhite(pic, 5, 4)');
  const alpha = plain(c.$('Array.from({ length: 20 }, (_, p) => pic[4 * p + 3])'));
  assert.deepEqual(alpha, [0, 0, 0, 0, 0, 0, 187, 255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(plain(c.$('symAlphaBox(pic, 5, 4)')), { x: 1, y: 1, w: 3, h: 2 });
  assert.equal(c.$('symOpaque(pic, 5, 4)'), false);
  // A picture that is already see-through is left as it is; an empty one has no box.
  c.$('globalThis.clear = new Uint8ClampedArray(5 * 4 * 4).fill(255); for (let p = 0; p < 20; p += 2) clear[4 * p + 3] = 0; genAlphaFromWhite(clear, 5, 4)');
  assert.equal(c.$('clear[3] + clear[7]'), 0 + 255);
  assert.equal(c.$('symAlphaBox(new Uint8ClampedArray(64), 4, 4)'), null);
});

test('glint sweep: six frames from upper left to lower right, one frame in the middle', () => {
  const c = page();
  assert.deepEqual(plain(c.$('[0, 1, 2, 3, 4, 5].map((k) => r3(symShinePos(k, 6)))')), [-0.35, -0.01, 0.33, 0.67, 1.01, 1.35]);
  assert.equal(c.$('symShinePos(0, 1)'), 0.5);
  assert.deepEqual(plain(c.$('symShineLine(100, 50, 0, 6)')), { x0: -77.5, y0: 0, x1: -27.5, y1: 25 });
});

test('the seven animations: order, loops, land and win keys, the jelly top at rest at both ends', () => {
  const c = page();
  const A = plain(c.$('symAnims(100, 6)'));
  assert.deepEqual(A.map((a) => [a.name, a.duration, a.loop]), [['idle', 2.4, true], ['land', 0.6, false], ['win', 1.6, false],
    ['big_win', 2.4, true], ['anticipation', 1, true], ['appear', 0.5, false], ['disappear', 0.4, false]]);
  const land = A[1];
  assert.deepEqual(land.bones.symbole.scale[0], [0, 1.14, 0.9, 'in'], 'height factor first');
  assert.deepEqual(land.bones.root.translate[0], [0, 0, 5, 'in'], '0.12 h + h/2 − 1.14 · h/2 with h = 100');
  const win = A[2];
  assert.deepEqual(win.slots.reflet, [[0, null], [0.5, 'reflet_0'], [0.575, 'reflet_1'], [0.65, 'reflet_2'], [0.725, 'reflet_3'],
    [0.8, 'reflet_4'], [0.875, 'reflet_5'], [0.95, null]]);
  assert.equal(A[3].slots.reflet.length, 15, 'two passes in big_win');
  assert.ok(!A[0].slots && !A[1].slots, 'no glint in idle or land');
  // win at 0.4 s turns 7°: the root puts the centre back at (0, h/2 · 1.18-scaled rest).
  const k = win.bones.root.translate.find((x) => x[0] === 0.4);
  assert.deepEqual(k, [0.4, 7.19, -8.56, 'smooth']);
  for (const a of A) {
    for (const ch of ['scale', 'rotate']) {
      const keys = a.bones.haut[ch];
      const rest = ch === 'scale' ? [1, 1] : [0];
      assert.deepEqual(keys[0], [0, ...rest, 'smooth'], `${a.name} ${ch} starts at rest`);
      assert.deepEqual(keys.at(-1), [a.duration, ...rest, 'smooth'], `${a.name} ${ch} ends at rest`);
      keys.forEach((x, i) => { if (i) assert.ok(x[0] - keys[i - 1][0] > 0.001, `${a.name} ${ch} rises`); });
    }
  }
  // The big spin and the ±25° of appear and disappear leave the top unturned.
  assert.ok(A[3].bones.haut.rotate.every((x) => x[1] === 0 || Math.abs(x[1]) <= 0.35 * 20));
  assert.deepEqual(A[6].bones.haut.rotate.map((x) => x[1]), [0, 0, 2.1, 0], 'the final 25° spin leaves it unturned');
  const ant = A[4].bones.symbole.rotate;
  assert.equal(ant.length, 21);
  assert.deepEqual(A[4].bones.symbole.scale[10], [0.5, 1.07, 1.07, 'linear']);
});

// Stand-in pictures: registry entries of the symbol's size.
const PICS = (keys, w, h) => `({ symbol: [${json(keys[0])}, { w: ${w}, h: ${h}, img: {}, src: 'data:,' }],
  shines: ${json(keys.slice(1))}.map((k) => [k, { w: ${w}, h: ${h}, img: {}, src: 'data:,' }]) })`;

test('the mounted project: bones, mesh bound to both bones, glint regions, cell and animations', () => {
  const c = page();
  c.$('replaceDocument(freshState(), { reason: "test" })');
  c.$(`symBuild(${PICS(['symbole', 'reflet_0', 'reflet_1', 'reflet_2', 'reflet_3', 'reflet_4', 'reflet_5'], 189, 142)}, symFit(400, 300, 256), 256)`);
  const seg = (name) => plain(c.$(`(() => { const b = S.bones.find((x) => x.name === ${json(name)}); const g = boneWorldSegment(b, computePose(false, 0));
    return [r2(g.x), r2(g.y), r2(g.tipX), r2(g.tipY)]; })()`));
  assert.deepEqual(seg('symbole'), [0, 57, 0, 128]);
  assert.deepEqual(seg('haut'), [0, 128, 0, 191.9]);
  const [body, glint] = plain(c.$('S.slots'));
  assert.deepEqual([body.name, glint.name, glint.attachment], ['symbole', 'reflet', null]);
  const mesh = body.atts.symbole;
  assert.deepEqual([mesh.type, mesh.cols, mesh.rows], ['mesh', 5, 4]);
  const boneIds = new Set(mesh.weights.flat().map((e) => e.b));
  assert.equal(boneIds.size, 2, 'weighted to the base and the top');
  assert.deepEqual(Object.keys(glint.atts), ['reflet_0', 'reflet_1', 'reflet_2', 'reflet_3', 'reflet_4', 'reflet_5']);
  const centre = plain(c.$(`(() => { const s = S.slots[1]; const W = computePose(false, 0).world[s.bone]; const a = s.atts.reflet_3;
    const p = M.ap(M.mul(W, M.trs(a.x, a.y, a.rotation, a.scaleX, a.scaleY)), 0, 0); return [r3(p.x), r3(p.y)]; })()`));
  assert.deepEqual(centre, [0, 128]);
  assert.deepEqual(plain(c.$('S.cell')), { w: 256, h: 256, x: 0, y: 128 });
  assert.deepEqual(plain(c.$('S.anims.map((a) => [a.name, !!a.loop])')), [['idle', true], ['land', false], ['win', false],
    ['big_win', true], ['anticipation', true], ['appear', false], ['disappear', false]]);
  assert.equal(c.$('Object.keys(S.anims[2].slots).length'), 1, 'the glint keys reach the slot');
});

test('a second mount takes free picture keys and keeps the first pictures', () => {
  const c = page();
  c.$(`images.symbole = { w: 5, h: 5, img: {}, src: 'data:,', first: true }; images.reflet_0 = { w: 5, h: 5, img: {}, src: 'data:,' }`);
  const keys = plain(c.$(`(() => { const taken = new Set(); return ['symbole', 'reflet_0', 'reflet_1'].map((b) => { const k = freeImageKey(b, taken); taken.add(k); return k; }); })()`));
  assert.deepEqual(keys, ['symbole_2', 'reflet_0_2', 'reflet_1']);
  c.$('replaceDocument(freshState(), { reason: "test" })');
  c.$(`symBuild(${PICS(['symbole_2', 'reflet_0_2', 'reflet_1', 'reflet_2', 'reflet_3', 'reflet_4', 'reflet_5'], 47, 47)}, symFit(30, 30, 64), 64)`);
  assert.equal(c.$('images.symbole.first'), true);
  assert.deepEqual(plain(c.$('[S.slots[0].atts.symbole.image, S.slots[1].atts.reflet_0.image, S.slots[1].atts.reflet_0 && "reflet_0"]')),
    ['symbole_2', 'reflet_0_2', 'reflet_0']);
  assert.deepEqual(plain(c.$('[S.slots[0].atts.symbole.cols, S.slots[0].atts.symbole.rows]')), [2, 2]);
});

test('the mounted symbol exports to a skeleton the checker plays as the editor does', () => {
  const c = page();
  c.$('replaceDocument(freshState(), { reason: "test" })');
  c.$(`symBuild(${PICS(['symbole', 'reflet_0', 'reflet_1', 'reflet_2', 'reflet_3', 'reflet_4', 'reflet_5'], 189, 142)}, symFit(400, 300, 256), 256)`);
  assert.ok(sameWorlds(c) > 7 * 3 * 25);
  const sk = plain(c.$('buildSpine().sk'));
  assert.deepEqual(Object.keys(sk.animations), ['idle', 'land', 'win', 'big_win', 'anticipation', 'appear', 'disappear']);
  assert.deepEqual(sk.animations.win.slots.reflet.attachment.map((k) => k.name), [null, 'reflet_0', 'reflet_1', 'reflet_2', 'reflet_3', 'reflet_4', 'reflet_5', null]);
});

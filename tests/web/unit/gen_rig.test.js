// genRig's run over a small fake page: the prompts, the verification passes, the
// drawing memory and its reuse, and what reaches rigDrawing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const F = require('./rig_fixture.js');

function element(id) {
  return {
    id, hidden: false, disabled: false, value: '', textContent: '', className: '', dataset: {}, lines: [],
    classList: { toggle() {}, remove() {}, contains: () => false }, setAttribute() {},
    appendChild(line) { this.lines.push({ text: line.textContent, cls: line.className }); },
    addEventListener() {},
  };
}

// A page whose engine memory is `store` (key → record) and whose Claude answers
// come from `answers` (one function per request, given the prompt). `rig`: the
// real rigDrawing and undo, the pictures and image edits stubbed.
function page({ store = new Map(), answers = [], pose = 'face', passes = '2', fig = F.frontFigure(), rig = false } = {}) {
  const els = {};
  const $ = (id) => (els[id] ||= element(id));
  const engine = [], asked = [], rigged = [];
  const ctx = loadScripts(editorScripts(['core', 'io', 'ui', 'ai']), {
    document: { getElementById: $, createElement: element },
    TW_DESKTOP: true, AbortController,
    TW_API: async (path, body) => {
      engine.push(plain({ path, body }));
      if (path !== '/api/perso/memoire') throw new Error('no such route here');
      if (body.op === 'put') { store.set(body.key, plain(body.data)); return { ok: true }; }
      return { data: store.has(body.key) ? store.get(body.key) : null };
    },
  });
  // Progress shows at once, as on a loaded machine where each step outlasts its delay.
  ctx.PROGRESS_AFTER_MS = 0;
  $('genPose').value = pose;
  $('aiPasses').value = passes;
  $('aiTier').value = 'default';
  $('genDesc').value = '  une fée  ';
  ctx.sampleNS = { json: async (prompt) => { asked.push(prompt); return answers[asked.length - 1](prompt); } };
  ctx.prepareDrawing = async () => ({ cv: { width: fig.W, height: fig.H }, d: fig.d, W: fig.W, H: fig.H });
  ctx.canvasBytes = () => fig.d;
  ctx.rigSheet = () => ({});
  ctx.toBlob = async () => 'png';
  for (const n of ['refreshAll', 'fit', 'setMode']) ctx[n] = () => {};
  if (rig) {
    ctx.bytesCanvas = () => ({});
  } else {
    ctx.rigDrawing = async (cv, pts, opt) => { rigged.push({ cv, pts: plain(pts), opt }); };
    ctx.pushUndo = () => {};
  }
  return { ctx, els: $, engine, asked, rigged, store, logs: () => $('aiLog').lines.map((l) => l.text) };
}

const jointsOf = (fig, extra = {}) => () => ({ points: fig.pts, notes: 'ok', ...extra });

test('front view: joint prompt, two checks, the memory written once', async () => {
  const fig = F.frontFigure();
  const moved = { ...fig.pts, neck: [71, 45] };
  const p = page({ fig, answers: [jointsOf(fig), () => ({ ok: false, points: moved, notes: 'cou corrigé' }), () => ({ ok: true, notes: 'parfait' })] });
  await p.ctx.genRig('data:image/png;base64,x');
  assert.equal(p.asked.length, 3);
  assert.match(p.asked[0], /^Tu es rigger 2D expert \(Spine\)\. .*\(taille 140×210 px\)/);
  assert.match(p.asked[0], /\nPersonnage : une fée\n/);
  assert.doesNotMatch(p.asked[0], /back_arm|props|arm_shoulder/, 'the front view asks for no far arm or objects');
  assert.match(p.asked[1], /POINTS ACTUELS : \{"head_top":\[70,12\]/);
  assert.match(p.asked[2], /"neck":\[71,45\]/, 'the second check sees the corrected joints');
  assert.deepEqual(p.rigged[0].pts.neck, [71, 45]);
  assert.deepEqual(plain(p.rigged[0].opt), { fill: true });
  assert.deepEqual(p.logs(), [
    '1/3 · Je prépare ton dessin (il ne sera pas modifié)…',
    '2/3 · Claude place les articulations sur le dessin…',
    'Vérification 1 : Claude regarde le squelette posé sur le dessin…',
    '↻ cou corrigé',
    'Vérification 2 : Claude regarde le squelette posé sur le dessin…',
    '✓ Squelette vérifié. parfait',
    '3/3 · Le dessin devient souple : corps d\'un seul morceau + 2 bras…',
    '✓ Personnage prêt, sans aucune coupure : 0 os. Pour mettre un bras derrière le corps : sélectionne-le puis « Passer derrière ». Écris un souhait puis « Créer l\'animation ».',
  ]);
  const puts = p.engine.filter((e) => e.body.op === 'put');
  assert.equal(puts.length, 1);
  assert.deepEqual(Object.keys(puts[0].body.data), ['pts', 'v1', 'v2']);
  assert.match(puts[0].body.key, /^m140x210_[0-9a-f]+_face_2$/);
  assert.equal(p.els('bAiStop').hidden, true, 'no longer busy');
});

test('the same drawing, pose and count again: no Claude request, the reuse lines', async () => {
  const fig = F.frontFigure();
  const store = new Map();
  await page({ fig, store, answers: [jointsOf(fig), () => ({ ok: true, notes: 'bien' })] }).ctx.genRig('x');
  const again = page({ fig, store });
  await again.ctx.genRig('x');
  assert.equal(again.asked.length, 0);
  const logs = again.logs();
  assert.equal(logs[1], '♻ Ce dessin a déjà été préparé : je réutilise ce que l\'IA a déjà fait (gratuit).');
  assert.equal(logs[logs.length - 1], '♻ 2 étape(s) de l\'IA reprise(s) de la mémoire du dessin : gratuites.');
  assert.equal(again.engine.filter((e) => e.body.op === 'put').length, 0, 'nothing new to write');

  // another pose or another count is another key: Claude is asked again
  for (const other of [{ pose: 'tq_d' }, { passes: '1' }]) {
    const p = page({ fig, store, ...other, answers: [jointsOf(fig, { back_arm: 'l', props: [] }), () => ({ ok: true })] });
    await p.ctx.genRig('x');
    assert.equal(p.asked.length, 2, JSON.stringify(other));
  }
});

test('an answer without all 20 joints fails the run and is never kept', async () => {
  const fig = F.frontFigure();
  const store = new Map();
  const partial = { ...fig.pts };
  delete partial.toe_r;
  const p = page({ fig, store, answers: [() => ({ points: partial })] });
  await p.ctx.genRig('x');
  assert.equal(p.logs().pop(), 'Claude n\'a pas renvoyé toutes les articulations : réessaie.');
  assert.equal(p.rigged.length, 0);
  assert.equal(store.size, 0);
  // an invalid record already stored is not reused either: Claude is asked again
  store.set(p.ctx.drawKey(fig.d, fig.W, fig.H, 'face', '0'), { pts: { points: partial } });
  const again = page({ fig, store, passes: '0', answers: [jointsOf(fig)] });
  await again.ctx.genRig('x');
  assert.equal(again.asked.length, 1);
  assert.equal(again.rigged.length, 1);
  assert.deepEqual([...store.values()][0].pts.points, fig.pts);
});

test('verifications: 0 passes keep the first joints; an unreadable check ends the passes', async () => {
  const fig = F.frontFigure();
  const p0 = page({ fig, passes: '0', answers: [jointsOf(fig)] });
  await p0.ctx.genRig('x');
  assert.equal(p0.asked.length, 1);
  assert.deepEqual(p0.rigged[0].pts, fig.pts);

  const store = new Map();
  const p1 = page({ fig, store, passes: '3', answers: [jointsOf(fig), () => ({ ok: 'maybe' })] });
  await p1.ctx.genRig('x');
  assert.equal(p1.asked.length, 2);
  assert.deepEqual(p1.rigged[0].pts, fig.pts);
  assert.deepEqual(Object.keys([...store.values()][0]), ['pts'], 'the unreadable check is not stored');
});

test('three-quarter view: far-arm side, objects, joints clamped into the drawing', async () => {
  const fig = F.frontFigure();
  const wild = { ...fig.pts, toe_r: [1e9, -1e9] };
  const props = [{ name: 'sac', poly: [[1, 1], [9, 1], [9, 9]] }, { name: 'rien', poly: [[1, 1]] }];
  const p = page({ fig, pose: 'tq_g', passes: '0', answers: [() => ({ points: wild, back_arm: 'zz', props })] });
  await p.ctx.genRig('x');
  assert.match(p.asked[0], /"back_arm": "l" ou "r" \(le bras du FOND, le plus loin de nous, en partie caché derrière le torse\)/);
  const { pts, opt } = p.rigged[0];
  assert.equal(opt.back, 'g', 'tq_g without a valid back_arm: the far arm on the left');
  assert.deepEqual(plain(opt.props.map((x) => x.name)), ['sac']);
  assert.deepEqual(pts.toe_r, [143, -4]);
  assert.match(p.logs().pop(), /^✓ Personnage prêt, sans aucune coupure : 0 os\. Le bras du fond est derrière le corps/);
});

test('a far arm drawn apart: the prompt warns, the arm is attached on its shoulder', async () => {
  const q = F.threeQuarterFigure();
  const p = page({ fig: q, pose: 'tq_d', passes: '0', answers: [() => ({ points: q.pts, back_arm: 'r', props: q.props, ...q.armApart })] });
  p.ctx.bytesCanvas = (d, W, H) => ({ d, width: W, height: H });
  await p.ctx.genRig('x');
  assert.match(p.asked[0], /le bras du fond n'est PAS sur le corps/);
  assert.match(p.asked[0], /"arm_shoulder": \[x,y\]/);
  assert.ok(p.logs().includes('✓ Bras du fond dessiné à part, à côté du personnage : je vais l\'accrocher derrière le corps.'));
  const { cv, pts, opt } = p.rigged[0];
  assert.equal(opt.back, 'd');
  assert.equal(opt.arm.width, cv.width);
  assert.notDeepEqual(pts.hand_r, q.pts.hand_r);
  assert.equal(opt.props[0].name, 'sabre');

  // the front view never looks for it
  const f = page({ fig: q, pose: 'face', passes: '0', answers: [() => ({ points: q.pts })] });
  await f.ctx.genRig('x');
  assert.doesNotMatch(f.asked[0], /PAS sur le corps|arm_shoulder/);
  assert.ok(!f.logs().some((l) => l.startsWith('✓ Bras du fond')));
  assert.deepEqual(plain(f.rigged[0].opt), { fill: true });
});

test('stopped during a check: "Arrêté.", nothing rigged, the joint answer kept', async () => {
  const fig = F.frontFigure();
  const store = new Map();
  const p = page({ fig, store, answers: [jointsOf(fig), () => { p.ctx.aiStopRun(); return { ok: true }; }] });
  await p.ctx.genRig('x');
  assert.equal(p.logs().pop(), 'Arrêté.');
  assert.equal(p.rigged.length, 0);
  assert.deepEqual(Object.keys([...store.values()][0]), ['pts']);
});

test('the project replaced while the image model paints: the run applies nothing to it', async () => {
  const fig = F.frontFigure();
  const store = new Map();
  const p = page({ fig, store, passes: '0', rig: true, answers: [jointsOf(fig)] });
  p.ctx.rigEdit = async () => { p.ctx.undo(); throw new Error('fal.ai down'); };
  p.ctx.createBoneWorld('mine', 'root', 0, 0, 10, 0);
  p.ctx.ensureModel();
  const before = JSON.stringify(p.ctx.S);
  await p.ctx.genRig('x');
  const logs = p.logs();
  assert.ok(logs.includes('Partie cachée non dessinée : Erreur : fal.ai down'), logs.join('\n'));
  assert.equal(logs.pop(), 'Le projet a changé pendant la demande : la réponse n\'est pas appliquée.');
  assert.equal(JSON.stringify(p.ctx.S), before, 'the project the user went back to, without the pieces of the rig');
  assert.deepEqual(Object.keys([...store.values()][0]), ['pts'], 'the joints paid for are kept');
});

test('image edits: which are asked, under which tag, with which lines; a failed one never stops the run', async () => {
  const p = page();
  const c = p.ctx;
  const q = F.threeQuarterFigure();
  const onBody = { ...q, pts: { ...q.pts, shoulder_r: [76, 58], elbow_r: [84, 84], wrist_r: [88, 104], hand_r: [90, 112] } };
  const apart = F.attachedFigure(c);
  const oneArmPixel = (R) => {
    R.owner.forEach((o, i) => { if (o > 1) R.owner[i] = 1; });
    R.owner[84 * R.W + 36] = 2;
  };
  // the lines of each edit, from the pixels it painted (x)
  const hidden = (x) => [`L'IA dessine ce qui est caché sous les bras (≈ 0,10 $)…`, `✓ Partie cachée dessinée (${x} pixels ajoutés au corps).`];
  const farArm = (x) => [`L'IA complète le bras du fond (haut du bras et épaule, ≈ 0,10 $)…`, x === undefined ? 'Bras du fond non complété : Erreur : down' : `✓ Bras du fond complété (${x} pixels).`];
  const cases = [ // name, figure, options, edit that fails, change to the ownership, edits, lines
    ['front view', F.frontFigure(), { fill: true }, null, null, ['cache2'], (e) => hidden(e.cache2)],
    ['front view, one arm pixel', F.frontFigure(), { fill: true }, null, oneArmPixel, [], () => []],
    ['far arm on the body', onBody, { back: 'd', props: [] }, null, null, ['cache2', 'brasfond'], (e) => [...hidden(e.cache2), ...farArm(e.brasfond)]],
    ['far arm completion failed', onBody, { back: 'd', props: [] }, 'brasfond', null, ['cache2', 'brasfond'], (e) => [...hidden(e.cache2), ...farArm()]],
    ['an object the hand does not reach', onBody, { back: 'd', props: [{ poly: [[100, 150], [110, 150], [110, 160]] }] }, null, null, ['cache2', 'brasfond'],
      (e) => [...hidden(e.cache2), ...farArm(e.brasfond), '✓ Objet au premier plan : objet. Le bras de devant passe derrière.']],
    ['the sabre under the hand', apart, { back: 'd', arm: apart.arm, props: apart.props }, null, null, ['cache2', 'objet'],
      (e) => [...hidden(e.cache2), `L'IA dessine la partie de l'objet cachée sous la main (sabre, ≈ 0,10 $)…`,
        `✓ Objet complété (${e.objet} pixels) : la main passera derrière.`, '✓ Objet au premier plan : sabre. Le bras de devant passe derrière.']],
  ];
  for (const [name, fig, opt, fail, own, tags, lines] of cases) {
    p.els('aiLog').lines.length = 0;
    const R = c.rigState(fig.d, fig.W, fig.H, fig.pts, opt);
    F.ownPixels(c, R);
    if (own) own(R);
    const n = c.maskCount(c.hiddenMask(R));
    const asked = [], painted = {};
    // the model answers with the picture it was given
    c.rigEdit = async (r, tag, picture, mask, prompt) => {
      asked.push(tag);
      if (tag === fail) throw new Error('down');
      if (tag === 'objet') assert.match(prompt, /over this object: sabre\. .* hidden part of the sabre,/);
      painted[tag.replace(/_\d+$/, '')] = [...mask.keys()].filter((i) => mask[i] && picture[4 * i + 3] > 8).length;
      return Uint8ClampedArray.from(picture);
    };
    const layers = c.rigLayerRecords(R, await c.rigEditFills(R, c.hiddenMask(R)));
    assert.ok(layers.length >= 3, name);
    assert.deepEqual(asked, tags.map((t) => (t === 'cache2' ? 'cache2_' + n : t)), name);
    assert.deepEqual(p.logs(), lines(painted), name);
  }
  // the cost note once the memory holds the edit
  c.MEMO = { key: 'k', rec: { brasfond: {} }, hits: 0, dirty: false };
  assert.deepEqual([c.memoCost('brasfond'), c.memoCost('objet')], ['gratuit, déjà fait', '≈ 0,10 $']);
  c.MEMO = null;
});

test('an image edit that cannot be read: a stored one is asked again once, none is kept', async () => {
  const c = page().ctx;
  const use = async (r) => { if (r !== 'good') throw new Error('Image illisible.'); return 'read'; };
  const cases = [ // name, stored, answer, result or error, asked, kept, hits
    ['stored and readable', 'good', 'good', 'read', 0, 'good', 1],
    ['stored unreadable, asked again', 'bad', 'good', 'read', 1, 'good', 0],
    ['stored unreadable, unreadable again', 'bad', 'bad', /Image illisible/, 1, undefined, 0],
    ['new and unreadable', undefined, 'bad', /Image illisible/, 1, undefined, 0],
  ];
  for (const [name, stored, answer, out, asked, kept, hits] of cases) {
    c.MEMO = { key: 'k', rec: stored === undefined ? {} : { cache2_9: stored }, hits: 0, dirty: false };
    let n = 0;
    const ask = () => c.memo('cache2_9', async () => { n++; return answer; });
    if (typeof out === 'string') assert.equal(await c.memoUse('cache2_9', ask, use), out, name);
    else await assert.rejects(c.memoUse('cache2_9', ask, use), out, name);
    assert.deepEqual([n, c.MEMO.rec.cache2_9, c.MEMO.hits], [asked, kept, hits], name);
    assert.equal(c.MEMO.dirty, asked > 0 || stored !== kept, name);
  }
  c.MEMO = null;
});

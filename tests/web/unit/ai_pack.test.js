// The slot pack and the perfect prompt: the procedural animations fitted to
// the rig, making them into the project, the rig description and the briefs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { aiPage, character, plain } = require('./ai_fixture.js');
const { bone } = require('./pose_fixture.js');

// The fixture's rig read as it is, with its height forced to H.
const withHeight = (c, H) => c.$(`(() => { const ri = rigInfo; rigInfo = () => Object.assign(ri(), { H: ${H} }); })()`);
const built = (c, kind) => plain(c.$(`buildPackAnim(${JSON.stringify(kind)})`));
const values = (keys, i = 1) => keys.map((k) => k[i]);

test('pack figures for a character 400 px high', () => {
  const c = aiPage();
  withHeight(c, 400);
  const land = built(c, 'land'), win = built(c, 'win'), big = built(c, 'big_win'), idle = built(c, 'idle'), ant = built(c, 'anticipation');
  assert.equal(land.bones.root.translate[0][2], 56, 'the landing starts 56 above its rest');
  assert.equal(Math.max(...values(win.bones.root.translate, 2)), 96);
  assert.equal(Math.max(...values(big.bones.root.translate, 2)), 129.6);
  assert.deepEqual([...new Set(values(ant.bones.root.translate))].sort(), [-4.8, 0, 4.8]);
  assert.equal(ant.bones.root.translate.length, 21);
  assert.deepEqual(idle.bones.bassin.translate.map((k) => k[2]), [0, 2.4, 0], 'the body rises 2.4');
  assert.deepEqual(idle.bones.tete.rotate.map((k) => [k[0], k[1]]), [[0, -1.242], [0.6, 1.816], [1.2, 1.242], [1.8, -1.816], [2.4, -1.242]]);
  // the left arm (s = -1) swings as the right arm does, its sign turned
  assert.deepEqual(values(idle.bones.bras_g.rotate), [0.974, -2.303, -0.974, 2.303, 0.974]);
  assert.deepEqual(values(idle.bones.queue1.rotate).slice(0, 5), [-2.577, 0.341, 3.059, 3.985, 2.577]);
  assert.deepEqual([idle.duration, idle.loop, land.loop, big.loop], [2.4, true, false, true]);
});

test('big win: two jumps with no root key at 1.2 s, arms and head keyed there', () => {
  const c = aiPage();
  const big = built(c, 'big_win');
  assert.equal(big.bones.root.translate.length, 12);
  assert.equal(big.bones.root.scale.length, 12);
  assert.ok(!values(big.bones.root.translate, 0).includes(1.2));
  assert.equal(big.bones.root.rotate.length, 14);
  assert.deepEqual(big.bones.tete.rotate.map((k) => [k[0], k[1]]), [[0, 0], [0.12, -3], [0.5, 6], [0.72, -3], [1.2, 0], [2.4, 0]]);
  assert.deepEqual(big.bones.bras_g.rotate.map((k) => [k[0], k[1]]), [[0, 0], [0.12, 8.1], [0.5, -54], [0.82, -32.4], [1.2, 0], [1.7, -54], [2.02, -32.4], [2.4, 0]]);
  const win = built(c, 'win');
  assert.deepEqual(win.bones.bras_g.rotate.map((k) => [k[0], k[1]]), [[0, 0], [0.15, 6], [0.6, -40], [0.95, -24], [1.6, 0]]);
  assert.equal(built(c, 'walk'), null, 'only the seven pack keys');
});

test('follow-through grows and lags towards the tip of a chain', () => {
  const state = character();
  for (let i = 3; i <= 5; i++) state.bones.push({ ...bone('b_queue' + i, 'b_queue' + (i - 1), 60, 0, 5, 60), name: 'queue' + i });
  const c = aiPage(state);
  const land = built(c, 'land');
  const keys = (n) => land.bones['queue' + n].rotate.map((k) => [k[0], k[1]]);
  assert.deepEqual(keys(1), [[0, 0], [0.2, -12], [0.36, 7], [0.5, -2.5], [0.6, 0]]);
  assert.deepEqual(keys(2), [[0, 0], [0.26, -16.2], [0.42, 9.45], [0.56, -3.375], [0.6, 0]]);
  assert.deepEqual(keys(5), [[0, 0], [0.44, -28.8], [0.58, 16.8], [0.6, 0]], 'the third key would fall too close');
});

test('bare rigs: the breathing goes to the only body bone, else to the root', () => {
  const one = aiPage({ bones: [bone('root', null), { ...bone('b1', 'root', 0, 0, 90, 100), name: 'corps' }], slots: [], anims: [], cons: [] });
  assert.deepEqual(Object.keys(built(one, 'idle').bones), ['corps']);
  const none = aiPage({ bones: [bone('root', null)], slots: [], anims: [], cons: [] });
  assert.deepEqual(Object.keys(built(none, 'idle').bones), ['root']);
  assert.deepEqual(Object.keys(built(none, 'disappear').bones), ['root']);
});

test('making the pack replaces its animations in place, one undo step each', () => {
  const c = aiPage();
  const before = c.$('undoS.length');
  assert.equal(c.$('makePack(["idle", "land", "nope", "win"])'), 3);
  assert.deepEqual(plain(c.$('S.anims.map((a) => [a.name, a.loop])')), [['idle', true], ['land', false], ['win', false]]);
  assert.equal(c.$('S.anims[0].duration'), 2.4, 'the idle a project starts with is replaced');
  assert.equal(c.$('makePack(Object.keys(PACK))'), 7);
  assert.deepEqual(plain(c.$('S.anims.map((a) => a.name)')), ['idle', 'land', 'win', 'big_win', 'anticipation', 'appear', 'disappear']);
  assert.equal(c.$('undoS.length') - before, 10);
  assert.equal(c.$('S.anims[V.anim].name'), 'disappear');
  // keys on the 1/30 s grid, or at the end of an animation whose length is off it
  assert.ok(c.$('S.anims.every((a) => Object.values(a.bones).every((tr) => Object.values(tr).every((l) => l.every((k) => k.t === a.duration || (k.t < a.duration && Math.abs(k.t * 30 - Math.round(k.t * 30)) < 1e-9)))))'));
  const bare = aiPage({ bones: [bone('root', null)], slots: [], anims: [], cons: [] });
  bare.$('toasts = []; toast = (m) => toasts.push(m);');
  assert.equal(bare.$('makePack(["idle"])'), 0);
  assert.deepEqual(plain(bare.$('toasts')), ["Crée d'abord un squelette."]);
});

test('perfect prompts: figures scaled to the height, the wish, the rig and the rules', () => {
  const c = aiPage();
  withHeight(c, 400);
  const p = (kind, wish = '') => c.$(`perfectPrompt(${JSON.stringify(kind)}, ${JSON.stringify(wish)})`);
  const cases = [['land', /root translate y \+56 → 0/], ['win', /root translate y \+88 /], ['big_win', /\(\+120 px\)/],
    ['anticipation', /root translate x ±5 px/], ['walk', /translate y ±8\)/], ['libre', /^Animation sur mesure\.\n\nPERSONNAGE :\n/],
    ['nope', /^Animation sur mesure\./]];
  for (const [kind, rx] of cases) assert.match(p(kind), rx, kind);
  assert.match(p('idle', ' souffle fort '), /^Animation de REPOS "idle" : 2\.4 s.*\nDétails demandés : souffle fort\n\nPERSONNAGE :\nOs principal du corps : "bassin"\./s);
  assert.match(p('win'), /"bras_g" levés, "tete" relevée/);
  assert.ok(p('win').endsWith('\n\n' + c.$('ANIM_RULES_FR')));
  assert.equal(c.$('ANIM_RULES_FR').split('\n').length, 11);
  assert.equal(c.$('ANIM_RULES_EN').split('\n').length, 11);
  c.$('I18N.lang = "en"');
  assert.match(p('anticipation'), /^ANTICIPATION animation "anticipation": 1 s.*It should build suspense for the last reel\.\n\nCHARACTER:\nMain body bone: "bassin"\./s);
  assert.ok(p('idle').endsWith(c.$('ANIM_RULES_EN')));
  withHeight(c, 100);
  assert.match(p('anticipation'), /root translate x ±2 px/);
});

// The request and the perfect-prompt button tell a perfect prompt by its marks: a
// prompt whose headings drift from them would get the rules twice.
test('a perfect prompt as the wish: the rules once, and it is known as one', () => {
  for (const lang of ['fr', 'en']) {
    const c = aiPage();
    c.$(`I18N.lang = ${JSON.stringify(lang)}`);
    const perfect = c.$('perfectPrompt("idle", "")');
    const rules = c.$('animRules()');
    const sent = c.$(`animPrompt(${JSON.stringify(perfect)})`);
    assert.equal(sent.split(rules).length - 1, 1, lang + ': the rules once');
    assert.ok(c.$('PERFECT_MARKS').some((m) => perfect.includes(m)), lang + ': a perfect prompt by its heading');
    assert.ok(!c.$('PERFECT_MARKS').some((m) => c.$('animPrompt("saute")').includes(m)), lang + ': a plain request is none');
  }
});

test('rig hints: pairs, limits, height and cell', () => {
  const state = character();
  state.bones.push({ ...bone('b_bras_d', 'b_torse', 140, -30, 180, 90), name: 'bras_d' }, { ...bone('b_avant_d', 'b_bras_d', 90, 0, 0, 80), name: 'avant_bras_d' });
  // the right arm is drawn first: it is the far one
  state.slots.unshift({ id: 's_bd', name: 'bd', bone: 'b_avant_d', attachment: 'p_bras', atts: { p_bras: { type: 'region', image: 'p_bras', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
  state.cell = { w: 256, h: 300, x: 0, y: 150 };
  const lines = aiPage(state).$('rigHints()').split('\n');
  assert.ok(lines.includes('Bras (départ de chaîne) : "bras_g", "bras_d".'));
  assert.ok(lines.includes('Paire : "bras_d" est dessiné plus en arrière que "bras_g" : "bras_d" est le membre du FOND.'), lines.join('\n'));
  assert.equal(lines.filter((l) => l.startsWith('Paire')).length, 1, 'the forearms belong to the arms pair');
  assert.match(lines.find((l) => l.startsWith('Rotation')), /^Rotation maximale conseillée par os : bassin ±8°, .*avant_bras_d ±110°\.$/);
  assert.equal(lines[lines.length - 1], 'Case du symbole : 256×300 px centrée en (0, 150).');
});

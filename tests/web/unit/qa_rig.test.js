'use strict';
// Quality control: bone kinds from names, the skeleton's anatomy, the loop
// rule, and the report (identity of items, score, text form, languages).
const test = require('node:test');
const assert = require('node:assert/strict');
const { qaPage, bone, anim, plain } = require('./qa_fixture.js');

test('bone kinds are read from the words of a name', () => {
  const c = qaPage();
  const cases = [
    // the rows of the table, in their order of precedence
    ['queue_1', 'soft'], ['cheveux', 'soft'], ['oreille_g', 'soft'], ['Wing_L', 'soft'], ['tentacule', 'soft'],
    ['tête', 'head'], ['head', 'head'], ['cou', 'neck'], ['cou2', 'neck'], ['neck_base', 'neck'],
    ['avant_bras_g', 'forearm'], ['avantbras', 'forearm'], ['avant-bras', 'forearm'], ['forearm_r', 'forearm'],
    ['coude_g', 'forearm'], ['lower_arm', 'forearm'], ['LowerArm', 'forearm'],
    ['main_d', 'hand'], ['hand', 'hand'], ['doigts', 'hand'],
    ['bras_g', 'arm'], ['upperarm', 'arm'], ['UpperArm_L', 'arm'], ['épaule', 'arm'], ['arms', 'arm'],
    ['genou', 'shin'], ['lower_leg', 'shin'], ['bas_jambe', 'shin'],
    ['pied_g', 'foot'], ['feet', 'foot'], ['cheville', 'foot'], ['toes', 'foot'],
    ['cuisse', 'leg'], ['jambe_d', 'leg'], ['hip_g', 'leg'], ['hanche', 'leg'],
    ['torse', 'torso'], ['spine', 'torso'], ['body', 'torso'],
    ['bassin', 'pelvis'], ['hips', 'pelvis'], ['hanches', 'pelvis'],
    ['oeil_g', 'face'], ['eyelid', 'face'], ['paupiere', 'face'], ['mouth', 'face'],
    // words, not substrings: none of these is an ear, a hand or an arm
    ['arm_near', 'arm'], ['rear_leg', 'leg'], ['handle', 'other'], ['charm', 'other'],
    ['armature', 'other'], ['year', 'other'], ['bone_12', 'other'], ['root2', 'other'],
  ];
  for (const [name, kind] of cases) assert.equal(c.$(`qaKind(${JSON.stringify(name)})`), kind, name);
});

test('a name glued from known words is read as its body word; other glued letters stay unknown', () => {
  const c = qaPage();
  const known = [
    ['brasgauche', 'arm'], ['jambedroite', 'leg'], ['avantbrasdroit', 'forearm'], ['Lhand', 'hand'],
    ['armleft', 'arm'], ['ponytail', 'soft'], ['hairback', 'soft'], ['rhand', 'hand'], ['handsR', 'hand'],
    ['forehead', 'head'], ['piedg', 'foot'], ['hautbras_d', 'arm'], ['lowerlegleft', 'shin'], ['backhair', 'soft'],
  ];
  const unknown = ['armature', 'charm', 'handle', 'beard', 'taille', 'year', 'rear', 'leftright', 'gd', 'bonehand2x'];
  for (const [name, kind] of known) assert.equal(c.$(`qaKind(${JSON.stringify(name)})`), kind, name);
  for (const name of unknown) assert.equal(c.$(`qaKind(${JSON.stringify(name)})`), 'other', name);
});

function rig() {
  return qaPage({
    bones: [
      bone('root', null),
      bone('hipsbone', 'root', 0, 100, 90, 40),
      bone('torse', 'hipsbone', 40, 0, 0, 100),
      bone('tete', 'torse', 100, 0, 0, 40),
      bone('bras_g', 'torse', 90, 0, 150, 60), bone('avant_bras_g', 'bras_g', 60, 0, 0, 60),
      bone('bras_d', 'torse', 90, 0, -150, 60), bone('avant_bras_d', 'bras_d', 60, 0, 0, 60),
      bone('jambe_g', 'hipsbone', 0, 10, 180, 80), bone('jambe_d', 'hipsbone', 0, -10, 180, 80),
      bone('queue1', 'hipsbone', 0, 0, -120, 30), bone('queue2', 'queue1', 30, 0, 0, 30), bone('queue3', 'queue2', 30, 0, 0, 30),
      bone('x1', 'tete', 40, 0, 0, 10), bone('x2', 'x1', 10, 0, 0, 10), bone('x3', 'x2', 10, 0, 0, 10),
      bone('extra', 'root', 300, 0, 0, 10),
    ],
  });
}

test('rigInfo: body, kinds, soft and hanging chains, limb pairs, sides and limits', () => {
  const c = rig();
  c.$('RI = rigInfo()');
  assert.equal(c.$('RI.body.id'), 'hipsbone', 'the root child with the most descendants');
  assert.equal(c.$('RI.kinds.hipsbone'), 'pelvis', 'a "hips" word already makes it pelvis');
  assert.equal(c.$('RI.kinds.root'), 'root');
  assert.deepEqual(plain(c.$('RI.chains.map((ch) => ch.map((b) => b.id))')), [['queue1', 'queue2', 'queue3'], ['x1', 'x2', 'x3']]);
  assert.equal(c.$('RI.kinds.x2'), 'soft', 'bones of a hanging chain become soft');
  assert.deepEqual(plain(c.$('RI.pairs.map((p) => p.map((b) => b.id))')), [['bras_g', 'bras_d'], ['avant_bras_g', 'avant_bras_d'], ['jambe_g', 'jambe_d']]);
  assert.equal(c.$('qaSideKey("avant_bras_g")'), '*_bras_*');
  assert.equal(c.$('qaSideKey("bras_g")'), 'bras_*');
  assert.equal(c.$('qaSideKey("bras")'), null);
  assert.deepEqual(plain(c.$('RI.arms.map((b) => b.id)')), ['bras_g', 'bras_d']);
  assert.deepEqual(plain(c.$('RI.legs.map((b) => b.id)')), ['jambe_g', 'jambe_d']);
  assert.equal(c.$('RI.head.id'), 'tete');
  assert.deepEqual([c.$('RI.limit("tete")'), c.$('RI.limit("avant_bras_g")'), c.$('RI.limit("root")'), c.$('RI.limit("nope")')], [15, 110, 40, 40]);
  // No pictures: the bounds fall back to the default box, centre 0; on the centre the name decides.
  assert.equal(c.$('RI.side(boneById("extra"))'), 1);
  assert.equal(c.$('RI.side({ id: "z", name: "aile_g" })'), -1);
  assert.equal(c.$('RI.side({ id: "z", name: "aile" })'), 1);
  assert.ok(c.$('RI.H') >= 40 && c.$('RI.W') >= 40);
});

test('descSlots lists the pieces of a bone and of its descendants in slot order', () => {
  const c = rig();
  c.$(`S.slots = [{ id: 's1', name: 'a', bone: 'avant_bras_g', atts: {} }, { id: 's2', name: 'b', bone: 'tete', atts: {} }, { id: 's3', name: 'c', bone: 'bras_g', atts: {} }]`);
  assert.deepEqual(plain(c.$('descSlots("bras_g").map((s) => s.id)')), ['s1', 's3']);
});

// The check reads the skeleton as one tree made in one pass: on a wide tree, finding
// each root child's bones by walking every bone's ancestors through linear lookups
// took seconds at 2000 bones. Its answers are those of the lookups it stands for.
test('the check finds bones and their descendants through one tree, the same answers as the lookups', () => {
  for (const shape of ['wide', 'chain', 'mixed']) {
    const bones = [bone('root', null)];
    for (let i = 1; i < 300; i++) {
      const parent = { wide: 'root', chain: i === 1 ? 'root' : 'b' + (i - 1), mixed: i < 4 ? 'root' : 'b' + (1 + (i % 3)) }[shape];
      bones.push(bone('b' + i, parent, i, 0, 0, 10));
    }
    const c = qaPage({ bones, anims: [anim({ name: 'idle' })] });
    c.$('var finds = 0; const realFind = boneById; boneById = (id) => { finds++; return realFind(id); }');
    const body = c.$('qaRun() && rigInfo().body.id');
    assert.ok(c.$('finds') < 2 * 300, `${shape}: ${c.$('finds')} bone lookups for 300 bones`);
    c.$('boneById = realFind');
    const want = { wide: 'b1', chain: 'b1', mixed: 'b2' }[shape];
    assert.equal(body, want, `${shape}: the root's child with the most bones below`);
    const same = c.$(`(() => { const T = boneTree(); return S.bones.every((a) => T.bone(a.id) === boneById(a.id)
      && T.children(a.id).every((k, i) => k === childrenOf(a.id)[i]) && T.children(a.id).length === childrenOf(a.id).length
      && ['b1', 'b2', 'b5'].every((id) => T.under(id).has(a) === isDesc(a.id, id))); })()`);
    assert.ok(same, `${shape}: bone, children and descendants as the lookups give them`);
  }
});

test('the loop rule: a flag wins, else the name decides', () => {
  const c = qaPage();
  const cases = [
    ['idle', undefined, true], ['landing', undefined, false], ['Atterrissage', undefined, false],
    ['big_win', undefined, true], ['win', undefined, false], ['WIN', undefined, false], ['win_big', undefined, true],
    ['gros_gain', undefined, false], ['gain_x', undefined, false], ['regained', undefined, true],
    ['hit', undefined, false], ['intro', undefined, false], ['disparition', undefined, false],
    ['landing', true, true], ['idle', false, false],
  ];
  for (const [name, loop, want] of cases) {
    c.$(`S.anims = [${JSON.stringify(anim({ name, ...(loop === undefined ? {} : { loop }) }))}]`);
    assert.equal(c.$('qaIsLoop(0)'), want, `${name} ${loop}`);
  }
});

test('report: errors first, one item per key, score and text form', () => {
  const c = qaPage();
  c.$(`out = qaCollector();
    out.add('volume', { anim: 0, t: 0.5, bone: 'b1' }, { bone: 'b1', t: 0.5, sx: 1.5, sy: 1 });
    out.add('gap', { anim: 0, t: 1, bone: 'b2', slot: 's1' }, { bone: 'b2', child: 'c', parent: 'p', t: 1, anim: 'idle', pct: 12 });
    out.add('pop', { anim: 0, t: 0.2, bone: 'b3', slot: 's9' }, {});
    out.add('pop', { anim: 0, t: 0.7, bone: 'b3' }, {});
    out.add('notcut', { image: 'img' }, { image: 'img' });
    rep = qaReport(out.items)`);
  assert.deepEqual(plain(c.$('rep.items.map((i) => i.key)')), ['gap|0|s1|b2|', 'notcut||||img', 'volume|0||b1|', 'pop|0|b3']);
  assert.equal(c.$('rep.items[3].t'), 0.2, 'a second jerk of the same bone is dropped');
  assert.deepEqual([c.$('rep.errors'), c.$('rep.warnings'), c.$('rep.score')], [2, 2, 68]);
  for (const [e, w, score] of [[9, 0, 0], [2, 3, 64], [0, 0, 100], [8, 1, 0], [0, 25, 0]]) assert.equal(c.$(`qaScore(${e}, ${w})`), score);
  assert.equal(c.$('rep.items[0].msg'), "Trou à l'articulation « b2 » (entre « c » et « p ») à 1.00 s dans « idle » : 12 % de la jointure se voit.");
  assert.equal(c.$('rep.items[2].msg'), '« b1 » change de volume à 0.50 s (1.5×1). Écrasement/étirement : garde largeur × hauteur proche de 1 (ex. 1.12 × 0.89).');
  const text = c.$('qaToText(rep)').split('\n');
  assert.equal(text.length, 4);
  assert.ok(text[0].startsWith('[ERREUR] Trou') && text[2].startsWith('[CONSEIL] « b1 »'));
  c.$(`rep2 = { items: [Object.assign({}, rep.items[0], { anim: 1 }), rep.items[1], rep.items[2]] }`);
  assert.deepEqual(c.$('qaToText(rep2, 0)').split('\n').map((l) => l.slice(0, 14)), ['[ERREUR] L\'ima', '[CONSEIL] « b1'], 'the first animation and every rig or image item');
  assert.equal(c.$('qaToText({ items: [] })'), 'Aucun problème détecté.');
  c.$("I18N.lang = 'en'");
  assert.equal(c.$('qaToText(null)'), 'No problem found.');
  assert.equal(c.$(`qaMessage('gap', { bone: 'b2', child: 'c', parent: 'p', t: 1, anim: 'idle', pct: 12 })`),
    'Gap at joint "b2" (between "c" and "p") at 1.00 s in "idle": 12% of the joint is uncovered.');
  assert.equal(c.$(`qaMessage('cell', { anim: 'win', px: 7, w: 200, h: 180 })`), '"win" goes 7 px outside the symbol cell (200×180). Fine for a big win, avoid it for idle and landing.');
});

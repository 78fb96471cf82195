// The AI animation loop as a user runs it in the desktop window's mode: the
// page talks through the host bridge to the real engine, whose "/api/ia/claude"
// goes with the stored Claude key to a fake Anthropic service that records what
// the model would receive and answers from a script.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineRig } = require('../lib/engine_rig.js');
const { startFakeAnthropic, heldReply } = require('../lib/anthropic.js');
const { screenshot } = require('../lib/browser.js');

const CLAUDE_KEY = 'sk-ant-test-0123456789abcdefghijklmnop';
const rig = engineRig({ anthropic: startFakeAnthropic, setup: (r) => r.call('/api/claude/key', { key: CLAUDE_KEY }) });

// The forearm slides 30 px at 1 s (a "detach" error the check measures); the
// correction turns it instead.
const SLIDING = { name: 'salut', duration: 2, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 0]], translate: [[0, 0, 0], [1, 30, 0], [2, 0, 0]] } } };
const TURNING = { name: 'salut', duration: 2, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 0]] } }, notes: 'il salue' };
const fenced = (o) => '```json\n' + JSON.stringify(o) + '\n```';

// An arm of two round pieces hanging from (0, 300), drawn into pictures.
const ARM = async () => {
  const pic = (key, w, h) => {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    const cx = cv.getContext('2d');
    cx.fillStyle = key === 'p_bras' ? '#2050c0' : '#208080';
    cx.beginPath(); cx.arc(20, 20, 20, Math.PI / 2, 1.5 * Math.PI); cx.arc(120, 20, 20, 1.5 * Math.PI, Math.PI / 2); cx.fill();
    return loadImageFromSrc(key, cv.toDataURL('image/png'));
  };
  await pic('p_bras', 140, 40);
  await pic('p_avant', 140, 40);
  const bone = (id, parent, x, y, rotation, length) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
  const slot = (id, b, image) => ({ id, name: id, bone: b, attachment: image, atts: { [image]: { type: 'region', image, x: 50, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
  replaceDocument({
    bones: [bone('root', null, 0, 0, 0, 0), bone('bras', 'root', 0, 300, -90, 100), bone('avant_bras', 'bras', 100, 0, 0, 100)],
    slots: [slot('bras', 'bras', 'p_bras'), slot('avant', 'avant_bras', 'p_avant')],
    anims: [{ name: 'idle', duration: 2, bones: {}, slots: {}, deform: {} }], cons: [],
  }, { reason: 'test' });
  refreshAll();
  fit();
};

async function armPage() {
  const { page } = await rig.bridgePage();
  await page.locator('#slotSec').waitFor();
  await page.evaluate(ARM);
  return page;
}

const logLines = (page) => page.$$eval('#aiLog > div', (ds) => ds.map((d) => d.textContent));
// A 200 000-bone answer crosses the engine and is parsed before its line: minutes on a loaded machine.
const waitLog = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#aiLog > div')].some((d) => d.textContent.startsWith(t)), text, { timeout: 300000 });

// Width, height and the count of strongly red pixels of a PNG the model got.
const readPicture = (page, src) => page.evaluate(async ({ media_type: type, data }) => {
  const img = new Image();
  img.src = 'data:' + type + ';base64,' + data;
  await img.decode();
  const cv = document.createElement('canvas');
  cv.width = img.width; cv.height = img.height;
  const cx = cv.getContext('2d');
  cx.drawImage(img, 0, 0);
  const d = cx.getImageData(0, 0, cv.width, cv.height).data;
  let red = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] < 40 && d[i + 2] < 40) red++;
  return { w: img.width, h: img.height, red };
}, src);

const stagePixels = (page, rgb) => page.evaluate((c) => new Promise((ok) => requestAnimationFrame(() => {
  const cv = $id('stage'), d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - c[0]) < 30 && Math.abs(d[i + 1] - c[1]) < 30 && Math.abs(d[i + 2] - c[2]) < 30 && d[i + 3] > 200) n++;
  ok(n);
})), rgb);

test('wish → animation → a pass sees the planted fault → correction → clean report', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  fake.script.push(fenced(SLIDING), 'Je vois le problème. ' + JSON.stringify({ ok: false, notes: 'le bras tourne <img src=x onerror="window.pwned=1">', animation: TURNING }), fenced({ ok: true, notes: 'propre' }));
  const page = await armPage();
  await page.fill('#wish', 'Il salue de la main');
  await page.selectOption('#aiPasses', '2');
  const undoBefore = await page.evaluate(() => undoS.length);
  await page.click('#bAiAnim');
  await waitLog(page, 'Terminé.');
  assert.deepEqual(await logLines(page), [
    'Je prépare une image du personnage…',
    "L'IA imagine l'animation… (cela peut prendre une minute)",
    '✓ Animation « salut » créée.',
    "Vérification 1 : contrôle qualité automatique (1 erreur(s), 0 conseil(s)), puis l'IA regarde 8 images…",
    '↻ Correction : le bras tourne <img src=x onerror="window.pwned=1">',
    "Vérification 2 : contrôle qualité automatique (0 erreur(s), 0 conseil(s)), puis l'IA regarde 8 images…",
    '✓ Vérification 2 : propre',
    'Contrôle qualité : aucune erreur. ✓',
    'Terminé. Appuie sur ▶ Lire pour voir le résultat.',
  ]);
  // what the model received
  assert.equal(fake.requests.length, 3);
  for (const r of fake.requests) {
    assert.equal(r.url, '/v1/messages');
    assert.equal(r.key, CLAUDE_KEY);
    assert.equal(r.model, 'claude-sonnet-5-5');
    assert.equal(r.images.length, 1);
  }
  const [first, check1, check2] = fake.requests;
  assert.match(first.prompt, /^Tu es animateur 2D expert \(style Spine\)/);
  assert.match(first.prompt, /SOUHAIT DE L'UTILISATEUR :\nIl salue de la main\n\n/);
  assert.match(first.prompt, /- os "avant_bras" parent="bras"/);
  assert.deepEqual(await readPicture(page, first.images[0]).then((p) => [p.w, p.h]), [900, 900]);
  assert.match(check1.prompt, /\[ERREUR\] « avant » se détache de « bras »/);
  assert.match(check2.prompt, /à corriger en priorité\) :\naucun\n/);
  const sheet1 = await readPicture(page, check1.images[0]), sheet2 = await readPicture(page, check2.images[0]);
  assert.deepEqual([sheet1.w, sheet1.h], [1280, 640]);
  assert.ok(sheet1.red > 100, 'the planted fault is circled on the sheet');
  assert.equal(sheet2.red, 0, 'nothing circled once corrected');
  // the editor's side: one undo step per answer, the report, playback running
  assert.deepEqual(await page.evaluate(() => [undoS.length, V.playing, S.anims.map((a) => a.name), Object.keys(S.anims[1].bones.avant_bras)]),
    [undoBefore + 2, true, ['idle', 'salut'], ['rotate']]);
  assert.equal(await page.evaluate(() => [window.pwned, document.querySelectorAll('#aiLog img').length].join()), ',0', 'model text stays text');
  assert.match(await page.locator('#qaScore').textContent(), /^100\/100/);
  assert.equal(await page.locator('#qaList').textContent(), '✓ Tout est propre.');
  await page.evaluate(() => { togglePlay(false); undo(); });
  assert.deepEqual(await page.evaluate(() => Object.keys(S.anims[1].bones.avant_bras)), ['rotate', 'translate'], 'undo walks back to the first answer');
  assert.deepEqual(page.errors, []);
});

test('"Arrêter" during a held reply ends with "Arrêté." and keeps what was applied', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  const hold = heldReply();
  fake.script.push(fenced(SLIDING), hold.reply);
  const page = await armPage();
  await page.fill('#wish', 'Il salue');
  await page.selectOption('#aiPasses', '1');
  await page.click('#bAiAnim');
  await page.waitForFunction(() => S.anims.length === 2);
  while (!hold.started()) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(await page.evaluate(() => [bAiAnim.disabled, bAiRig.disabled, bAiStop.hidden]), [true, true, false]);
  await page.click('#bAiStop');
  await waitLog(page, 'Arrêté.');
  assert.deepEqual(await page.evaluate(() => [bAiAnim.disabled, bAiStop.hidden]), [false, true]);
  hold.release(fenced({ ok: false, animation: TURNING }));
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await page.evaluate(() => Object.keys(S.anims[1].bones.avant_bras)), ['rotate', 'translate'], 'the late answer is dropped');
  assert.equal((await logLines(page)).at(-1), 'Arrêté.');
  assert.deepEqual(page.errors, []);
});

test('the quality panel with a report and the focus circled on the stage', async () => {
  const page = await armPage();
  await page.evaluate(() => {
    S.anims[0].bones.avant_bras = { translate: [{ t: 0, x: 0, y: 0, c: 'smooth' }, { t: 1, x: 30, y: 0, c: 'smooth' }, { t: 2, x: 0, y: 0, c: 'smooth' }] };
    refreshAll();
  });
  await page.click('#bQa');
  await page.locator('#qaList .qait').first().waitFor();
  const first = page.locator('#qaList .qait').first();
  assert.match(await first.textContent(), /se détache/);
  await first.click();
  assert.deepEqual(await page.evaluate(() => [V.mode, V.anim, V.time, QA.focus === QA.items[0]]), ['anim', 0, 1, true]);
  assert.match(await first.getAttribute('class'), /\bon\b/);
  // the circle is drawn on the stage canvas, in red for an error
  assert.ok(await stagePixels(page, [0xe0, 0, 0]) > 50, 'the focus circle shows');
  await screenshot(page, 'quality-panel-focus.png');
  // "Corriger" takes one undo step and checks again
  const undoBefore = await page.evaluate(() => undoS.length);
  await first.locator('button').click();
  await page.waitForFunction(() => !QA.last.items.some((i) => i.kind === 'detach'));
  assert.equal(await page.evaluate(() => undoS.length), undoBefore + 1);
  assert.deepEqual(page.errors, []);
});

test('the symbol cell: both sizes make it, one clears it, "Placer autour du perso" fits it', async () => {
  const page = await armPage();
  await page.evaluate(async () => {
    const cv = document.createElement('canvas');
    cv.width = 400; cv.height = 600;
    cv.getContext('2d').fillRect(0, 0, 400, 600);
    await loadImageFromSrc('grand', cv.toDataURL('image/png'));
    S.slots = [{ id: 'g', name: 'grand', bone: 'root', attachment: 'grand', atts: { grand: { type: 'region', image: 'grand', x: 0, y: 300, rotation: 0, scaleX: 1, scaleY: 1 } } }];
    refreshAll();
    fit();
  });
  const cell = () => page.evaluate(() => [S.cell, QA.showCell, cellShow.checked]);
  // typed, then left: the field's change
  const type = async (id, v) => { await page.fill(id, v); await page.dispatchEvent(id, 'change'); };
  await type('#cellW', '300');
  assert.deepEqual(await cell(), [null, false, false]);
  await type('#cellH', '200');
  assert.deepEqual(await cell(), [{ w: 300, h: 200, x: 0, y: 100 }, true, true], 'a new cell stands on the ground');
  await type('#cellW', '');
  assert.deepEqual(await cell(), [null, false, false]);
  await type('#cellH', '');
  await page.click('#bCellFit');
  assert.deepEqual(await cell(), [{ w: 672, h: 672, x: 0, y: 300 }, true, true]);
  assert.deepEqual([await page.inputValue('#cellW'), await page.inputValue('#cellH')], ['672', '672']);
  assert.ok(await stagePixels(page, [0x1a, 0xa3, 0x9a]) > 200, 'the dashed outline shows');
  await page.uncheck('#cellShow');
  assert.equal(await stagePixels(page, [0x1a, 0xa3, 0x9a]), 0);
  // an undo brings back the cell of its step, and the fields show it
  await page.click('#bAddBone');
  await type('#cellW', '');
  await page.click('#bUndo');
  assert.deepEqual(await page.evaluate(() => [S.cell, cellW.value, cellH.value]), [{ w: 672, h: 672, x: 0, y: 300 }, '672', '672']);
  assert.deepEqual(page.errors, []);
});

test('the prompt row, the slot pack and a language switch', async () => {
  const page = await armPage();
  await page.selectOption('#promptKind', 'land');
  await page.fill('#wish', 'avec de la poussière');
  await page.click('#bPrompt');
  const first = await page.inputValue('#wish');
  assert.match(first, /^Animation d'ATTERRISSAGE "land" : 0\.55 s.*\nDétails demandés : avec de la poussière\n\nPERSONNAGE :\n/s);
  await page.click('#bPrompt');
  assert.ok(!(await page.inputValue('#wish')).includes('Détails demandés'), 'a perfect prompt is not fed back');
  assert.equal(await page.locator('.toast').last().textContent(), "Prompt prêt : modifie-le si tu veux, puis « Créer l'animation ».");

  await page.click('#bPack');
  await page.waitForFunction(() => S.anims.length === 4 && QA.last);
  assert.deepEqual(await page.evaluate(() => S.anims.map((a) => a.name)), ['idle', 'land', 'win', 'big_win']);
  assert.deepEqual(await page.$$eval('#slotSec [data-pk]', (bs) => bs.filter((b) => b.checked).map((b) => b.dataset.pk)), ['idle', 'land', 'win', 'big_win']);
  await page.evaluate(() => {
    S.anims[0].bones.avant_bras = { translate: [{ t: 0, x: 0, y: 0, c: 'smooth' }, { t: 1, x: 30, y: 0, c: 'smooth' }, { t: 2.4, x: 0, y: 0, c: 'smooth' }] };
    qaShow(qaRun({ anims: [0] }));
  });
  const score = await page.locator('#qaScore').textContent();
  const firstItem = await page.locator('#qaList').textContent();
  assert.match(firstItem, /se détache.*Corriger/);

  // an item at 3.2 s of a 2.5 s animation, and one of an animation gone since
  const focus = await page.evaluate(() => {
    S.anims[1].duration = 2.5;
    qaFocus({ anim: 1, t: 3.2, sev: 'err', msg: 'x', at: null });
    const late = [V.mode, V.anim, V.time];
    qaFocus({ anim: 9, t: 1, sev: 'err', msg: 'y', at: [0, 0] });
    return [late, [V.mode]];
  });
  assert.deepEqual(focus, [['anim', 1, 2.5], ['setup']]);
  await page.evaluate(() => qaShow(QA.last));

  await page.evaluate(() => setLang('en'));
  assert.equal(await page.locator('#slotSec h3').first().textContent(), 'Quality check');
  assert.equal(await page.locator('#bPrompt').textContent(), '✨ Generate the perfect prompt');
  assert.equal(await page.locator('#aiAutoFix + span').textContent(), "Fix the animation's problems by itself (loop, rotations, translations, volume)");
  assert.equal(await page.locator('#promptKind').inputValue(), 'libre');
  assert.equal(await page.locator('#qaScore').textContent(), score.replace('erreur(s)', 'error(s)').replace('conseil(s)', 'tip(s)'));
  assert.equal(await page.locator('#qaList').textContent(), firstItem.replace(/Corriger/g, 'Fix'), 'messages stay in the language of their run');
  await page.evaluate(() => setLang('fr'));
  assert.deepEqual(page.errors, []);
});

test('"Créer le squelette" on a character of one picture: the rig, then the cut by bones', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  fake.script.push(fenced({ bones: [{ name: 'epaule', x: 0, y: 320, tipX: 0, tipY: 200 }, { name: 'coude', parent: 'epaule', x: 0, y: 200, tipX: 0, tipY: 80 }], notes: 'un bras' }));
  const { page } = await rig.bridgePage();
  await page.locator('#slotSec').waitFor();
  await page.evaluate(async () => {
    const cv = document.createElement('canvas');
    cv.width = 40; cv.height = 240;
    const cx = cv.getContext('2d');
    cx.fillStyle = '#c04020';
    cx.fillRect(4, 4, 32, 232);
    await loadImageFromSrc('bras_entier', cv.toDataURL('image/png'));
    replaceDocument({ bones: [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }],
      slots: [{ id: 's1', name: 'bras', bone: 'root', attachment: 'bras_entier', atts: { bras_entier: { type: 'region', image: 'bras_entier', x: 0, y: 200, rotation: 0, scaleX: 1, scaleY: 1 } } }],
      anims: [], cons: [] }, { reason: 'test' });
    refreshAll();
  });
  await page.selectOption('#aiPasses', '0');
  await page.click('#bAiRig');
  await waitLog(page, 'Terminé.');
  const log = await logLines(page);
  assert.deepEqual(log.slice(0, 5), [
    'Je prépare une image du personnage assemblé…',
    "L'IA construit le squelette…",
    '✓ Squelette créé : 2 os. un bras',
    "Je découpe l'image selon les os…",
    '✓ 2 pièces créées.',
  ]);
  assert.equal(fake.requests.length, 1);
  assert.match(fake.requests[0].prompt, /IMPORTANT : le personnage est UNE SEULE IMAGE \(pièce "bras"\)/);
  assert.deepEqual(await readPicture(page, fake.requests[0].images[0]).then((p) => [p.w, p.h]), [1100, 1100]);
  assert.deepEqual(await page.evaluate(() => S.slots.map((s) => boneById(s.bone).name).sort()), ['coude', 'epaule']);
  await page.waitForFunction(() => QA.last);
  assert.deepEqual(page.errors, []);
});

test('an answer that applies nothing: the log says why, nothing is added, no undo step, no quality check', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  fake.script.push(fenced({ name: 'x', duration: 'abc', bones: { nope: { rotate: [[0, 'a']] } } }));
  const page = await armPage();
  await page.fill('#wish', 'Il salue');
  await page.selectOption('#aiPasses', '1');
  const before = await page.evaluate(() => [undoS.length, JSON.stringify(S.anims), QA.last]);
  await page.click('#bAiAnim');
  await waitLog(page, "Rien d'applicable");
  await page.waitForFunction(() => !bAiAnim.disabled);
  assert.deepEqual(await logLines(page), [
    'Je prépare une image du personnage…',
    "L'IA imagine l'animation… (cela peut prendre une minute)",
    "Rien d'applicable dans la réponse de l'IA (os inconnu(s) : « nope » ; valeur(s) inutilisable(s) : « abc » (durée), « a » (rotate de « nope »)) : aucune animation créée ni changée.",
  ]);
  assert.deepEqual(await page.evaluate(() => [undoS.length, JSON.stringify(S.anims), QA.last]), before);
  assert.equal(await page.locator('#aiLog > div.bad').count(), 1);
  assert.equal(fake.requests.length, 1, 'no verification pass');
  assert.deepEqual(page.errors, []);
});

test('a failing Claude reads as one sentence in the page\'s language, without its body', async () => {
  const fake = rig.anthropic;
  fake.script.length = 0;
  const page = await armPage();
  await page.fill('#wish', 'Il salue');
  await page.selectOption('#aiPasses', '0');
  // an empty script answers 500 with a JSON error
  await page.click('#bAiAnim');
  await waitLog(page, 'Claude a échoué');
  assert.equal((await logLines(page)).at(-1), 'Claude a échoué : panne du service (500, « no scripted answer ») ; réessaie dans un moment.');
  await page.evaluate(() => setLang('en'));
  fake.script.push({ status: 502, type: 'text/html', body: '<html><body><h1>502 Bad Gateway</h1></body></html>' });
  await page.waitForFunction(() => !bAiAnim.disabled);
  await page.click('#bAiAnim');
  await waitLog(page, 'Claude failed');
  const last = (await logLines(page)).at(-1);
  assert.equal(last, 'Claude failed: service failure (502); try again in a moment.');
  await page.evaluate(() => setLang('fr'));
  assert.deepEqual(page.errors, []);
});

test('a rig run refused while one goes writes nothing into its log, and a refused rig checks nothing', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  const hold = heldReply();
  fake.script.push(hold.reply);
  const page = await armPage();
  await page.selectOption('#aiPasses', '0');
  await page.click('#bAiRig');
  while (!hold.started()) await new Promise((r) => setTimeout(r, 20));
  const shown = await logLines(page);
  await page.evaluate(() => { QA.last = null; return COMMANDS.aiRig.run(); });
  assert.match(await page.locator('.toast').last().textContent(), /^L'IA travaille déjà/);
  assert.deepEqual([await logLines(page), await page.evaluate(() => QA.last)], [shown, null]);
  hold.release(fenced({ bones: [{ name: 'epaule', x: 0, y: 300, tipX: 100, tipY: 300 }], attach: { bras: 'epaule' } }));
  await waitLog(page, 'Terminé.');
  await page.waitForFunction(() => !bAiRig.disabled && QA.last);
  const log = await logLines(page);
  assert.deepEqual(log.slice(0, 3), [...shown, '✓ Squelette créé : 1 os.']);
  assert.ok(log.filter((l) => l.startsWith('Contrôle qualité du squelette')).length <= 1, log.join(' | '));
  // a project without pieces: the toast alone
  const after = await page.evaluate(() => { S.slots = []; refreshAll(); QA.last = null; return COMMANDS.aiRig.run().then(() => QA.last); });
  assert.deepEqual([after, await logLines(page)], [null, log]);
  assert.equal(fake.requests.length, 1);
  assert.deepEqual(page.errors, []);
});

// 200 000 bones, each on the one before.
const CHAIN = Array.from({ length: 200000 }, (_, i) => ({ name: 'b' + i, parent: i ? 'b' + (i - 1) : 'root', x: 0, y: i, tipX: 0, tipY: i + 1 }));

test('rig answers with no usable bone, or past the bounds: the rig stays, the log says why, no undo step', async () => {
  const cases = [
    [fenced({ bones: [[{ name: 'epaule', x: 0, y: 300 }]] }), "La réponse de l'IA ne contient aucun os utilisable : le squelette reste tel quel."],
    [JSON.stringify({ bones: CHAIN }), "Réponse de l'IA refusée : plus de 2000 os (200001). Rien n'a changé."],
  ];
  for (const [answer, want] of cases) {
    rig.anthropic.script.push(answer);
    const page = await armPage();
    await page.selectOption('#aiPasses', '0');
    const before = await page.evaluate(() => [undoS.length, JSON.stringify(S.bones)]);
    await page.click('#bAiRig');
    await waitLog(page, want);
    await page.waitForFunction(() => !bAiRig.disabled);
    assert.deepEqual(await page.evaluate(() => [undoS.length, JSON.stringify(S.bones)]), before, want);
    assert.ok(!(await logLines(page)).some((l) => l.startsWith('✓')));
    assert.deepEqual(page.errors, []);
  }
});

test('an answer named like an animation replaces it and says so; the automatic fixes leave the rig, a ground shadow and the walk', async () => {
  const fake = rig.anthropic;
  fake.requests.length = 0;
  fake.script.push(fenced({ name: 'idle', duration: 2, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 9]] } } }));
  const page = await armPage();
  const before = await page.evaluate(() => {
    // a shadow hung on the root on purpose, over the forearm; a walk that does not loop
    S.slots.unshift({ id: 'ombre', name: 'ombre', bone: 'root', attachment: 'p_bras', atts: { p_bras: { type: 'region', image: 'p_bras', x: 0, y: 150, rotation: 0, scaleX: 1, scaleY: 1 } } });
    S.anims.push({ name: 'marche', duration: 2, bones: { bras: { rotate: [{ t: 0, v: 0 }, { t: 2, v: 30 }] } }, slots: {}, deform: {} });
    S.anims[0].bones = { bras: { rotate: [{ t: 0, v: 5 }] } };
    ensureModel();
    refreshAll();
    window.rigOf = () => JSON.stringify([S.bones, S.slots, Object.keys(images).sort(), S.anims.find((a) => a.name === 'marche')]);
    return { rig: rigOf(), idle: JSON.stringify(S.anims[0]), undo: undoS.length };
  });
  await page.fill('#wish', 'Il salue');
  await page.selectOption('#aiPasses', '0');
  assert.equal(await page.isChecked('#aiAutoFix'), true);
  await page.click('#bAiAnim');
  await waitLog(page, 'Terminé.');
  const log = await logLines(page);
  assert.equal(log[2], "✓ Animation « idle » remplacée : elle prend la place de l'animation qui portait ce nom (Ctrl+Z la remet).");
  assert.ok(log.some((l) => l.startsWith("Corrections automatiques de l'animation : 1 ")), log.join(' | '));
  assert.equal(await page.evaluate(() => rigOf()), before.rig, 'no piece added, moved or re-attached; the walk as it was');
  assert.deepEqual(await page.evaluate(() => [S.anims.map((a) => a.name), S.anims[0].bones.avant_bras.rotate.map((k) => k.v)]),
    [['idle', 'marche'], [0, 20, 0]], 'its own loop closed');
  await page.evaluate(() => togglePlay(false));
  for (let n = await page.evaluate(() => undoS.length); n > before.undo; n--) await page.click('#bUndo');
  assert.equal(await page.evaluate(() => JSON.stringify(S.anims[0])), before.idle, 'undo brings the earlier one back');
  assert.deepEqual(page.errors, []);
});

test('a rig run whose Claude call fails shows no quality check of the rig it left', async () => {
  const fake = rig.anthropic;
  fake.script.length = 0;
  fake.script.push({ status: 401, body: { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } } });
  const page = await armPage();
  await page.click('#bQa');
  await page.waitForFunction(() => QA.last && !$id('bQa').disabled);
  await page.evaluate(() => { window.shownReport = QA.last; });
  await page.selectOption('#aiPasses', '0');
  await page.click('#bAiRig');
  await waitLog(page, 'Claude a échoué');
  await page.waitForFunction(() => !bAiRig.disabled);
  const log = await logLines(page);
  assert.match(log.at(-1), /^Claude a échoué : clé refusée \(« invalid x-api-key » ?\)/);
  assert.ok(!log.some((l) => l.startsWith('Contrôle qualité')), log.join(' | '));
  assert.equal(await page.evaluate(() => QA.last === window.shownReport), true, 'the panel keeps the report the user made');
  assert.deepEqual(page.errors, []);
});

// The character generator as a user drives it, against the real engine with a
// fake fal.ai and a fake Anthropic: Claude's prompt, four drawings, each saved on
// disk by the engine, one picked; the user's own drawing; every failure shown.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engineRig } = require('../lib/engine_rig.js');
const { startFakeFal } = require('../lib/engine.js');
const { startFakeAnthropic } = require('../lib/anthropic.js');
const { loadScripts, editorScripts } = require('../lib/load.js');

const core = loadScripts(editorScripts('core'));
const CLAUDE_KEY = 'sk-ant-test-0123456789abcdefghijklmnop';
const FAL_KEY = 'fal-test-key-0123456789';
const PROMPT = 'A cheerful pirate captain in three-quarter view, long red coat with golden buttons, black tricorn hat, brown boots, polished 2D slot art.';

// What the fake fal.ai answers to the image model: set by each test.
let drawingsReply = { status: 200, body: {} };
const rig = engineRig({
  fal: () => startFakeFal((req) => (req.url.startsWith('/google/nano-banana-3') ? drawingsReply : { status: 404, body: {} })),
  anthropic: startFakeAnthropic,
  setup: async (r) => {
    await r.call('/api/key', { key: FAL_KEY });
    await r.call('/api/claude/key', { key: CLAUDE_KEY });
  },
});
const draws = () => rig.fal.requests.filter((r) => r.url.startsWith('/google/nano-banana-3'));
const folder = () => path.join(rig.engine.data, 'Documents', 'Tarnwick', 'Dessins');

const HELP_SEEN = () => localStorage.setItem('tw_help_seen', '1');
// Claude is reached through the desktop window's bridge only.
const desktopPage = async () => ready((await rig.bridgePage()).page);

async function ready(page) {
  await page.waitForFunction(() => LOCAL && document.getElementById('bGenOpen'));
  await page.evaluate(() => {
    window.drawn = (w, h, colour) => { const cv = newCanvas(w, h), cx = cv.getContext('2d'); cx.fillStyle = colour; cx.fillRect(0, 0, w, h); return cv.toDataURL('image/png'); };
    // what the dialog hands to the drawing-to-rig run, which then runs as it would
    const rig = genRig;
    window.rigged = [];
    window.genRig = (src) => { rigged.push({ src, project: JSON.stringify(S) }); return rig(src); };
  });
  return page;
}

const pictures = (page, colours) => page.evaluate((cs) => cs.map((c) => drawn(30, 40, c)), colours);
const pickLine = (page) => page.locator('#genPickL').textContent();
const logLines = (page) => page.locator('#aiLog div').allTextContents();
// The picked drawing went to the rig run, which has ended (here without a rig:
// no joints are scripted) and left the project as it was.
async function handedToRig(page, src) {
  await page.locator('#genModal').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => !bGenOpen.disabled);
  const runs = await page.evaluate(() => rigged.map((r) => ({ src: r.src, same: r.project === JSON.stringify(S) })));
  assert.deepEqual(runs, [{ src, same: true }]);
}

async function drawRun(page) {
  const before = draws().length;
  await page.click('#bGenGo');
  await page.waitForFunction(() => !bGenGo.disabled);
  return draws().length - before;
}

test('Claude writes the prompt, the drawings are saved on disk and shown, one is picked', async () => {
  const page = await desktopPage();
  assert.equal(await page.locator('#bGenOpen').textContent(), '🧩 Générer un personnage');
  const row = await page.evaluate(() => bGenOpen.parentNode === bAiRig.parentNode);
  assert.equal(row, true, 'with the AI buttons');
  await page.click('#bGenOpen');
  await page.locator('#genModal').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'genDesc');
  assert.ok((await page.locator('#genCost').textContent()).startsWith('Coût sur ton compte fal.ai : ≈ 0,40 à 0,60 $'));

  await page.click('#bGenGo');
  await page.locator('.toast', { hasText: "Décris d'abord ton personnage." }).waitFor();
  assert.equal(draws().length, 0);

  const desc = 'Capitaine Pirate, manteau rouge!';
  await page.fill('#genDesc', `  ${desc} `);
  await page.selectOption('#genPose', 'tq_g');
  const colours = ['#c33', '#3c3', '#33c'];
  drawingsReply = { status: 200, body: { images: (await pictures(page, colours)).map((url) => ({ url })), usage: { cost: 0.4321 } } };
  rig.anthropic.script.push(JSON.stringify({ prompt: PROMPT, notes: 'ok' }));
  assert.equal(await drawRun(page), 1);

  const asked = rig.anthropic.requests.at(-1);
  assert.deepEqual([asked.prompt, asked.images], [core.genClaudeRequest(desc, 'tq_g'), []]);
  const sent = draws().at(-1);
  assert.equal(sent.url, '/google/nano-banana-3/edit');
  assert.deepEqual({ ...sent.body, image_urls: sent.body.image_urls.length }, {
    prompt: PROMPT, num_images: 4, aspect_ratio: '4:3', image_urls: 1, resolution: '2K', output_format: 'png', background: 'transparent',
  });
  // the guide looking left is the exact mirror of the one looking right
  const mirror = await page.evaluate(async (left) => {
    const read = async (src) => { const img = await genImg(src), cv = newCanvas(img.width, img.height), cx = cv.getContext('2d'); cx.drawImage(img, 0, 0); return cx.getImageData(0, 0, cv.width, cv.height); };
    const L = await read(left), R = await read(drawSchema('tq_d'));
    let diff = 0, grey = 0;
    for (let y = 0; y < R.height; y++) {
      for (let x = 0; x < R.width; x++) {
        const a = 4 * (y * R.width + x), b = 4 * (y * R.width + R.width - 1 - x);
        for (let k = 0; k < 4; k++) if (L.data[a + k] !== R.data[b + k]) diff++;
        if (R.data[a] === 0x9a && R.data[a + 1] === 0xa0) grey++;
      }
    }
    const at = (x, y) => Array.from(R.data.slice(4 * (y * R.width + x), 4 * (y * R.width + x) + 4));
    return { size: [L.width, L.height], diff, grey, head: at(645, 175), farArm: at(1300, 560), background: at(100, 100) };
  }, sent.body.image_urls[0]);
  assert.deepEqual(mirror.size, [1600, 1200]);
  assert.equal(mirror.diff, 0);
  assert.ok(mirror.grey > 100000);
  assert.deepEqual([mirror.head, mirror.farArm, mirror.background], [[0x9a, 0xa0, 0xa8, 255], [0x9a, 0xa0, 0xa8, 255], [255, 255, 255, 255]]);

  // every drawing saved by the engine, under its name, in the drawings folder
  const files = fs.readdirSync(folder()).sort();
  assert.deepEqual(files.map((f) => f.replace(/_\d+\.png$/, '')), [1, 2, 3].map((k) => 'capitaine-pirate-manteau-rouge-' + k));
  const saved = files.map((f) => 'data:image/png;base64,' + fs.readFileSync(path.join(folder(), f)).toString('base64'));
  assert.deepEqual(saved, drawingsReply.body.images.map((i) => i.url));
  assert.equal(await pickLine(page), 'Clique sur le dessin que tu préfères : (coût : 0.43 $)');
  assert.deepEqual(await logLines(page), ['Dessins enregistrés dans : ' + folder()]);
  assert.deepEqual(await page.locator('#genPickL + #genPromptShow').evaluate((d) => [d.tagName, d.querySelector('summary').textContent, d.lastChild.textContent]),
    ['DETAILS', 'Voir le prompt écrit par Claude', PROMPT]);
  const shown = page.locator('#genPick img');
  assert.equal(await shown.count(), 3, 'fewer than four: only those');

  // the header is under the dialog: the language changes as its buttons do
  await page.evaluate(() => runCommand('setLang', 'en'));
  assert.equal(await page.locator('#bGenGo').textContent(), '🎨 Draw 4 versions');
  assert.ok((await page.locator('#genCost').textContent()).startsWith('Cost on your fal.ai account: ≈ $0.40 to $0.60'));
  assert.equal(await page.locator('#genPose option').first().textContent(), 'Three-quarter, looking right (recommended: far arm behind the body)');
  await page.evaluate(() => runCommand('setLang', 'fr'));
  assert.equal(await page.locator('#bGenOpen').textContent(), '🧩 Générer un personnage');

  await shown.nth(1).click();
  await handedToRig(page, saved[1]);
  assert.deepEqual(page.errors, []);
});

test('without Claude, or with too short a prompt, the basic prompt; the user\'s own drawing', async () => {
  // over HTTP from the engine's own server there is no Claude
  const page = await ready(await rig.enginePage('index.html', { init: HELP_SEEN }));
  await page.click('#bGenOpen');
  await page.fill('#genDesc', 'éàü !!');
  await page.selectOption('#genPose', 'face');
  drawingsReply = { status: 200, body: { images: (await pictures(page, ['#c33', '#3c3', '#33c', '#999'])).map((url) => ({ url })) } };
  const files = fs.readdirSync(folder()).length;
  assert.equal(await drawRun(page), 1);
  assert.deepEqual(await logLines(page), [
    "Prompt sur mesure non écrit, je prends le prompt de base : L'IA n'est pas disponible pour ce compte.",
    'Dessins enregistrés dans : ' + folder(),
  ]);
  const sent = draws().at(-1);
  assert.equal(sent.url, '/google/nano-banana-3');
  assert.equal(sent.body.prompt, 'éàü !!. ' + core.$('DRAW_STYLE'));
  assert.equal(sent.body.aspect_ratio, '3:4');
  assert.equal('image_urls' in sent.body, false, 'no guide in front view');
  assert.deepEqual(fs.readdirSync(folder()).filter((f) => f.startsWith('dessin-')).map((f) => f.replace(/_\d+\.png$/, '')).sort(), ['dessin-1', 'dessin-2', 'dessin-3', 'dessin-4']);
  assert.equal(fs.readdirSync(folder()).length, files + 4);
  assert.equal(await pickLine(page), 'Clique sur le dessin que tu préfères :', 'no cost, no cost shown');
  assert.equal(await page.locator('#genPromptShow').evaluate((d) => d.childNodes.length), 0);

  // the user's own PNG goes the same way as a picked drawing
  const own = (await pictures(page, ['#123']))[0];
  await page.setInputFiles('#genFile', { name: 'mon dessin.png', mimeType: 'image/png', buffer: Buffer.from(own.split(',')[1], 'base64') });
  await handedToRig(page, own);
  assert.deepEqual(page.errors, []);

  // Claude answering 79 characters: the basic prompt, and the log says why
  const desk = await desktopPage();
  rig.anthropic.script.push(JSON.stringify({ prompt: 'p'.repeat(79) }));
  await desk.click('#bGenOpen');
  await desk.fill('#genDesc', 'a robot');
  assert.equal(await drawRun(desk), 1);
  assert.equal((await logLines(desk))[0], 'Prompt sur mesure non écrit, je prends le prompt de base : Erreur : prompt trop court');
  assert.equal(draws().at(-1).body.prompt, core.genBasicPrompt('a robot', 'tq_d'));
});

test('failures: no key, refused drawings, no picture, failed saves', async () => {
  const page = await ready(await rig.enginePage('index.html', { init: HELP_SEEN }));
  await page.evaluate(() => { FALKEY = false; });
  await page.click('#bGenOpen');
  await page.locator('.toast', { hasText: "Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »)." }).waitFor();
  assert.equal(await page.locator('#genModal').isVisible(), false);
  await page.evaluate(() => { FALKEY = true; });
  await page.click('#bGenOpen');
  await page.fill('#genDesc', 'a robot');
  await page.selectOption('#genPose', 'face');

  const rows = [
    [{ status: 500, body: 'panne' }, 'fal.ai a échoué : panne du service (500) ; réessaie dans un moment.'],
    [{ status: 401, body: { detail: 'Invalid key' } }, 'fal.ai a échoué : clé refusée (« Invalid key ») ; vérifie ta clé fal.ai (bouton « Clé fal.ai ») et ton crédit sur fal.ai.'],
    [{ status: 200, body: { images: [] } }, "fal.ai n'a pas renvoyé d'image."],
    [{ status: 200, body: { images: 'x' } }, "fal.ai n'a pas renvoyé d'image."],
  ];
  for (const [reply, text] of rows) {
    drawingsReply = reply;
    await drawRun(page);
    assert.equal(await pickLine(page), text);
    assert.equal(await page.locator('#genPick img').count(), 0);
  }

  // the drawings folder cannot be made: nothing said, the drawings still shown
  const moved = folder() + '.kept';
  fs.renameSync(folder(), moved);
  fs.writeFileSync(folder(), 'not a folder');
  try {
    drawingsReply = { status: 200, body: { images: (await pictures(page, ['#c33', '#3c3'])).map((url) => ({ url })), usage: { cost: 'cher' } } };
    const logged = (await logLines(page)).length;
    await drawRun(page);
    assert.equal(await pickLine(page), 'Clique sur le dessin que tu préfères :', 'a cost that is no number is not shown');
    assert.equal(await page.locator('#genPick img').count(), 2);
    assert.deepEqual((await logLines(page)).slice(logged), ["Prompt sur mesure non écrit, je prends le prompt de base : L'IA n'est pas disponible pour ce compte."]);
  } finally {
    fs.rmSync(folder());
    fs.renameSync(moved, folder());
  }

  // an unreadable file of the user's: the rig run says so and changes nothing
  await page.setInputFiles('#genFile', { name: 'casse.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') });
  await page.locator('#aiLog div', { hasText: 'Image illisible.' }).waitFor();
  await page.waitForFunction(() => !bGenOpen.disabled);
  assert.equal((await page.evaluate(() => rigged.map((r) => r.project === JSON.stringify(S)))).at(-1), true);
  assert.deepEqual(page.errors, []);
});

// Piece completion as a user does it, against the real engine and a fake fal.ai:
// paint a mask, run the fill, see the keyed result merged, keep it as a variant.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineRig } = require('../lib/engine_rig.js');
const { startFakeFal } = require('../lib/engine.js');

const FILL = '/fal-ai/flux-pro/v1/fill';
const TAIL = '. Keep exactly the same art style, colors, line work and lighting as the existing drawing.'
  + ' Fill everything else with a plain flat pure green (#00FF00) background.';

// What the fake answers to the fill model: { status, body } set by each test.
let answer = { status: 200, body: {} };
const rig = engineRig({ fal: () => startFakeFal((req) => (req.url === FILL ? answer : { status: 404, body: {} })) });
const fills = () => rig.fal.requests.filter((r) => r.url === FILL);

// A 40 × 20 piece: its left half opaque red, its right half empty.
async function editorWithPiece() {
  const page = await rig.enginePage('index.html', { init: () => localStorage.setItem('tw_help_seen', '1') });
  await page.waitForFunction(() => LOCAL && document.querySelector('#tree .it'));
  await page.evaluate(() => {
    window.pixelsOf = async (src) => {
      const img = await genImg(src);
      const cv = newCanvas(img.naturalWidth, img.naturalHeight), cx = cv.getContext('2d');
      cx.drawImage(img, 0, 0);
      return { w: cv.width, h: cv.height, at: (x, y) => Array.from(cx.getImageData(x, y, 1, 1).data) };
    };
    // a picture drawn by fn(cx) on a w × h canvas, as a data URL
    window.drawn = (w, h, fn) => { const cv = newCanvas(w, h); fn(cv.getContext('2d')); return cv.toDataURL('image/png'); };
  });
  const b64 = await page.evaluate(() => drawn(40, 20, (cx) => { cx.fillStyle = '#dc1e1e'; cx.fillRect(0, 0, 20, 20); }).split(',')[1]);
  await page.setInputFiles('#fImg', { name: 'bras.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') });
  await page.locator('#tree .it', { hasText: 'bras' }).click();
  return page;
}

const state = (page) => page.locator('#falState').textContent();
const toast = (page, text) => page.locator('.toast', { hasText: text }).waitFor();

// A drag over the dialog's canvas between two mask points.
async function paint(page, from, to, opts = {}) {
  const box = await page.locator('#falCv').boundingBox();
  const sc = await page.evaluate(() => FF.sc);
  const at = ([x, y]) => [box.x + x * sc, box.y + y * sc];
  await page.mouse.move(...at(from));
  await page.mouse.down(opts);
  await page.mouse.move(...at(to), { steps: 8 });
  await page.mouse.up(opts);
}

test('paint, run, the exact request, the keyed merge, keep as one undo step', async () => {
  const page = await editorWithPiece();
  const open = page.getByRole('button', { name: "Compléter avec l'IA (fal.ai)" });
  assert.equal(await open.getAttribute('title'), 'Dessine les parties cachées ou manquantes de la pièce');
  await open.click();
  await page.locator('#falModal').waitFor();
  // 40 × 20 with 15 %: m = 6, 52 × 32, shown at the largest scale, 3
  assert.deepEqual(await page.evaluate(() => [FF.m, FF.W, FF.H, FF.sc, falCv.width, falCv.height]), [6, 52, 32, 3, 156, 96]);

  await page.click('#bFalGo');
  await toast(page, 'Ajoute d\'abord ta clé fal.ai (bouton « Clé fal.ai »).');
  await page.click('#bFalClose');
  await page.click('#bFalKey');
  await page.fill('#keyIn', 'fal-test-key-0123456789');
  await page.click('#bKeySave');
  await page.locator('#keyModal').waitFor({ state: 'hidden' });
  await open.click();
  await page.click('#bFalGo');
  await toast(page, "Peins d'abord les zones à dessiner.");
  assert.equal(fills().length, 0, 'nothing sent');

  // a band over the piece's middle, brush 18 display pixels = 6 mask pixels
  await paint(page, [24, 16], [40, 16]);
  // the answer: flat green, a half-green band over the painted area, a plain colour
  // over the piece's left edge
  answer = {
    status: 200,
    body: {
      images: [{
        url: await page.evaluate(() => drawn(52, 32, (cx) => {
          cx.fillStyle = 'rgb(40,200,40)'; cx.fillRect(0, 0, 52, 32);
          cx.fillStyle = 'rgb(120,180,100)'; cx.fillRect(36, 14, 4, 4);
          cx.fillStyle = 'rgb(200,150,120)'; cx.fillRect(24, 14, 4, 4);
        })),
      }],
    },
  };
  await page.evaluate(() => { falPrompt.value = '  complete the sleeve  '; });
  await page.click('#bFalGo');
  await page.waitForFunction(() => !bFalKeep.disabled);
  assert.equal(await state(page), 'Regarde le résultat : « Garder » l\'ajoute comme variante de la pièce.');

  const sent = fills()[0].body;
  assert.deepEqual(Object.keys(sent).sort(), ['image_url', 'mask_url', 'output_format', 'prompt', 'safety_tolerance']);
  assert.equal(sent.prompt, 'complete the sleeve' + TAIL);
  const seen = await page.evaluate(async ([image, mask]) => {
    const im = await pixelsOf(image), mk = await pixelsOf(mask);
    return { size: [im.w, im.h, mk.w, mk.h], corner: im.at(0, 0), piece: im.at(10, 10), empty: im.at(36, 16),
      painted: mk.at(37, 16), unpainted: mk.at(10, 10), edge: mk.at(37, 7) };
  }, [sent.image_url, sent.mask_url]);
  assert.deepEqual(seen, {
    size: [52, 32, 52, 32], corner: [0, 255, 0, 255], piece: [220, 30, 30, 255], empty: [0, 255, 0, 255],
    painted: [255, 255, 255, 255], unpainted: [0, 0, 0, 255], edge: [0, 0, 0, 255],
  });

  const merged = await page.evaluate(() => {
    const at = (x, y) => Array.from(FF.result.getContext('2d').getImageData(x, y, 1, 1).data);
    return { outside: at(2, 2), greenPainted: at(42, 16), half: at(37, 15), piece: at(10, 10), overPiece: at(25, 15), keptPiece: at(22, 16) };
  });
  assert.deepEqual(merged.outside, [0, 0, 0, 0], 'not painted: the piece (empty there)');
  assert.deepEqual(merged.greenPainted, [0, 0, 0, 0], 'flat green keyed out');
  assert.equal(merged.half[3], 128);
  assert.ok(Math.abs(merged.half[1] - 120) <= 2, 'green cast removed');
  assert.deepEqual(merged.piece, [220, 30, 30, 255]);
  assert.deepEqual(merged.overPiece, [200, 150, 120, 255], 'an opaque answer over the piece wins');
  assert.deepEqual(merged.keptPiece, [220, 30, 30, 255], 'a keyed-out answer never erodes the piece');

  // the ring drops the result: "Garder" is off until the next fill
  await page.click('#bFalRing');
  assert.equal(await page.locator('#bFalKeep').isDisabled(), true);
  assert.equal(await page.evaluate(() => FF.result), null);
  await page.click('#bFalGo');
  await page.waitForFunction(() => !bFalKeep.disabled);
  assert.equal(fills().length, 2);

  const before = await page.evaluate(() => undoS.length);
  await page.click('#bFalKeep');
  await page.locator('#falModal').waitFor({ state: 'hidden' });
  await toast(page, "Nouvelle image « bras_ia » ajoutée et affichée. L'ancienne reste dans les variantes.");
  const kept = await page.evaluate(() => {
    const s = S.slots[0];
    return { undo: undoS.length, shown: s.attachment, atts: Object.keys(s.atts), att: s.atts.bras_ia, old: s.atts.bras, size: [images.bras_ia.w, images.bras_ia.h] };
  });
  assert.equal(kept.undo, before + 1, 'one undo step');
  assert.equal(kept.shown, 'bras_ia');
  assert.deepEqual(kept.atts, ['bras', 'bras_ia']);
  assert.deepEqual(kept.att, { type: 'region', image: 'bras_ia', x: kept.old.x, y: kept.old.y, rotation: 0, scaleX: 1, scaleY: 1 });
  assert.deepEqual(kept.size, [52, 32]);

  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => [Object.keys(S.slots[0].atts), S.slots[0].attachment, !!images.bras_ia]), [['bras'], 'bras', true]);
  assert.deepEqual(page.errors, []);
});

test('every failure says why in the dialog and keeps the mask; a gone piece gets nothing', async () => {
  await rig.call('/api/key', { key: 'fal-test-key-0123456789' });
  const page = await editorWithPiece();
  const open = page.getByRole('button', { name: "Compléter avec l'IA (fal.ai)" });
  await page.evaluate(() => { setMode('anim'); refreshAll(); });
  assert.equal(await open.count(), 0, 'setup mode only');
  await page.evaluate(() => { setMode('setup'); refreshAll(); });
  await open.click();
  // a margin change lays out again; the mask starts over
  for (const [value, want] of [['0', [0, 40, 20, 120, 60]], ['0.3', [12, 64, 44, 192, 132]], ['0.15', [6, 52, 32, 156, 96]]]) {
    await page.selectOption('#falMargin', value);
    assert.deepEqual(await page.evaluate(() => [FF.m, FF.W, FF.H, falCv.width, falCv.height]), want, value);
  }
  await paint(page, [34, 16], [40, 16]);
  const rows = [
    [{ status: 500, body: 'panne' }, 'fal.ai a échoué : panne du service (500) ; réessaie dans un moment.'],
    [{ status: 200, body: { images: [] } }, "fal.ai n'a pas renvoyé d'image."],
    // a PNG's head without its pixels: the engine takes it, the page cannot draw it
    [{ status: 200, body: { images: [{ url: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ' }] } }, 'Image illisible'],
    [{ status: 200, body: { images: [{ url: 'data:image/png;base64,PGh0bWw+NTAyPC9odG1sPg==' }] } },
      "Le service a renvoyé autre chose qu'une image (PNG, JPEG, WebP ou GIF) : réessaie ; si cela se répète, le service a peut-être un problème."],
  ];
  for (const [reply, text] of rows) {
    answer = reply;
    await page.click('#bFalGo');
    await page.waitForFunction((t) => falState.textContent === t && !bFalGo.disabled, text);
    const after = await page.evaluate(() => [FF.result, bFalKeep.disabled, fillMaskPainted(FF.mask.getContext('2d').getImageData(0, 0, FF.W, FF.H).data)]);
    assert.deepEqual(after, [null, true, true], text);
  }

  // a result, then the piece deleted behind the dialog: "Garder" adds nothing
  answer = { status: 200, body: { images: [{ url: await page.evaluate(() => drawn(52, 32, (cx) => { cx.fillStyle = '#0f0'; cx.fillRect(0, 0, 52, 32); })) }] } };
  await page.click('#bFalGo');
  await page.waitForFunction(() => !bFalKeep.disabled);
  const undos = await page.evaluate(() => { V.sel = { kind: 'slot', id: S.slots[0].id }; runCommand('delSel'); return undoS.length; });
  await page.click('#bFalKeep');
  assert.equal(await state(page), "La pièce n'existe plus (annulée, supprimée ou autre projet) : rien n'a été ajouté.");
  assert.deepEqual(await page.evaluate(() => [undoS.length, S.slots.length, !!images.bras_ia]), [undos, 0, false]);

  // a piece whose picture is missing is refused before the dialog opens
  await page.click('#bFalClose');
  await page.evaluate(() => ffOpen({ id: 'x', atts: { a: { type: 'region', image: 'absent' } } }, 'a'));
  await toast(page, 'Choisis une pièce simple (pas un maillage).');
  assert.equal(await page.locator('#falModal').isVisible(), false);
  assert.deepEqual(page.errors, []);
});

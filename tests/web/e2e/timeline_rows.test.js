'use strict';
// Timeline rows past the canvas's height, reached as a user reaches them: the
// wheel, the scroll bar, a selection in the tree, then clicks, drags and copies
// on a scrolled row.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');
const { openEditor } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const editor = () => openEditor(env, { viewport: { width: 1280, height: 800 } });
const NAMES = Array.from({ length: 12 }, (_, i) => 'os' + (i + 1));

// Twelve bones, each with rotate keys at 0.5 and 1 s, in Animation mode.
async function twelve(page) {
  await page.evaluate((names) => {
    const bone = (id, y) => ({ id, name: id, parent: 'root', x: 0, y, rotation: 0, scaleX: 1, scaleY: 1, length: 60 });
    S.bones = [S.bones[0], ...names.map((id, i) => bone(id, 20 * i))];
    S.anims = [{ name: 'marche', duration: 2, bones: Object.fromEntries(names.map((id) => [id, { rotate: [0.5, 1].map((t) => ({ t, c: 'smooth', v: 10 })) }])), slots: {}, deform: {} }];
    ensureModel();
    undoS = []; redoS = [];
    setMode('anim');
    refreshAll();
  }, NAMES);
  await page.evaluate(() => frame());
}

// What the timeline shows: its scroll, the most it scrolls, and the ruler's pixels.
const seen = (page) => page.evaluate(() => {
  const cv = $id('tl'), r = cv.width / cv.clientWidth;
  const ruler = cv.getContext('2d').getImageData(0, 0, cv.width, Math.floor(RULER * r)).data;
  let sum = 0;
  for (let i = 0; i < ruler.length; i += 7) sum = (sum * 31 + ruler[i]) >>> 0;
  return { scroll: tlScroll, max: rowsMax(tlRows().length, cv.clientHeight), ruler: sum };
});

// The page point of a time on row i, as drawn now.
async function rowAt(page, t, i) {
  const box = await page.locator('#tl').boundingBox();
  const [x, y] = await page.evaluate(([t, w, i]) => [tlX(t, w), RULER + i * ROW + ROW / 2 - tlScroll], [t, box.width, i]);
  return [box.x + x, box.y + y];
}

test('twelve animated rows: the wheel and the bar scroll them under a fixed ruler; the 12th row comes into view, its key drags and copies', async () => {
  const page = await editor();
  await twelve(page);
  const box = await page.locator('#tl').boundingBox();
  const start = await seen(page);
  assert.equal(start.scroll, 0);
  assert.equal(start.max, 12 * 22 - (box.height - 22), 'twelve rows past the canvas');

  await page.mouse.move(box.x + 400, box.y + 80);
  await page.mouse.wheel(0, 60);
  await page.waitForFunction(() => tlScroll === 60);
  await page.evaluate(() => frame());
  assert.equal((await seen(page)).ruler, start.ruler, 'the ruler stays in place');
  await page.mouse.wheel(0, 5000);
  await page.waitForFunction((max) => tlScroll === max, start.max);
  await page.mouse.wheel(0, -5000);
  await page.waitForFunction(() => tlScroll === 0);

  // The bar's thumb, dragged to the bottom of its track and back half way.
  const barX = box.x + box.width - 4;
  await page.mouse.move(barX, box.y + 22 + 8);
  await page.mouse.down();
  await page.mouse.move(barX, box.y + box.height + 100, { steps: 5 });
  assert.equal((await seen(page)).scroll, start.max);
  await page.mouse.up();
  await page.mouse.click(barX, box.y + 22 + 4); // on the track above the thumb: it jumps there
  assert.equal((await seen(page)).scroll, 0);
  assert.equal(await page.evaluate(() => undoS.length), 0, 'scrolling changes nothing');

  // The 12th bone picked in the tree: its row comes up whole at the bottom.
  await page.locator('#tree .it', { hasText: /^os12$/ }).click();
  await page.waitForFunction((max) => tlScroll === max, start.max);
  const [, y12] = await rowAt(page, 1, 11);
  assert.ok(y12 + 11 <= box.y + box.height + 0.5 && y12 - 11 >= box.y + 22 - 0.5, 'row 12 shows whole');
  await page.evaluate(() => frame());
  await screenshot(page, 'timeline-rows-scrolled.png');

  // Its key at 1 s dragged to 1.5 s, then copied and pasted at 1.8 s.
  const from = await rowAt(page, 1, 11), to = await rowAt(page, 1.5, 11);
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps: 6 });
  await page.mouse.up();
  const keys = (id) => page.evaluate((id) => curAnim().bones[id].rotate.map((k) => k.t), id);
  assert.deepEqual(await keys('os12'), [0.5, 1.5]);
  assert.deepEqual(await keys('os11'), [0.5, 1], 'the row above keeps its keys');
  assert.equal(await page.evaluate(() => undoS.length), 1);
  assert.equal(await page.textContent('#keyInfo'), 'Clé : os12 à 1.50 s');
  assert.equal((await seen(page)).scroll, start.max, 'the drag scrolled nothing');
  await page.keyboard.press('Control+c');
  assert.equal(await page.textContent('.toast'), '1 clé(s) copiée(s).');
  const [x18] = await rowAt(page, 1.8, 0);
  await page.mouse.click(x18, box.y + 11); // on the ruler
  await page.keyboard.press('Control+v');
  assert.deepEqual((await keys('os12')).map((t) => Math.round(t * 30)), [15, 45, 54]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

'use strict';
// A 2000-bone chain as a user edits it: the parent list of its inspector, delete,
// undo and redo, a bone added at its end.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const { openEditor } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const N = 2000;

// b1 … b1999 each under the one before, b1 under the root.
async function chainEditor() {
  const page = await openEditor(env);
  await page.evaluate((n) => {
    for (let i = 1; i < n; i++) S.bones.push({ id: 'b' + i, name: 'os_' + i, parent: i === 1 ? 'root' : 'b' + (i - 1), x: 5, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 5 });
    refreshAll();
  }, N);
  return page;
}

const parentSelect = (page) => page.locator('#insp label.f', { hasText: 'Parent' }).locator('select');
const parents = (page) => page.evaluate(() => S.bones.map((b) => b.id + '<' + b.parent).join(' '));

test('the parent list of a bone in a long chain offers every bone above it, and only those, once opened', async () => {
  const page = await chainEditor();
  await page.evaluate(() => selectItem('bone', 'b1000'));
  const select = parentSelect(page);
  assert.deepEqual(await select.evaluate((s) => [s.options.length, s.value]), [1, 'b999'], 'the chosen parent alone until opened');
  await select.focus();
  const offered = await select.evaluate((s) => [...s.options].map((o) => o.value));
  assert.equal(offered.length, 1000);
  assert.deepEqual([offered[0], offered[999], offered.includes('b1000'), offered.includes('b1001')], ['root', 'b999', false, false]);
  assert.equal(await select.inputValue(), 'b999', 'the chosen parent still chosen');
  await select.selectOption('b10');
  assert.equal(await page.evaluate(() => boneById('b1000').parent), 'b10');
  assert.equal(await page.evaluate(() => boneTree().under('b10').size), N - 11, 'the bones below b1000 came along');
  assert.deepEqual(page.errors, []);
});

test('delete, undo and redo in the middle of a long chain keep every other link', async () => {
  const page = await chainEditor();
  const before = await parents(page);
  await page.evaluate(() => selectItem('bone', 'b1000'));
  await page.click('#bDel');
  assert.equal(await page.evaluate(() => [S.bones.length, boneById('b1001').parent].join()), `${N - 1},b999`);
  const deleted = await parents(page);
  await page.click('#bUndo');
  assert.equal(await parents(page), before);
  await page.click('#bRedo');
  assert.equal(await parents(page), deleted);
  // The hierarchy keeps its rows across selections and shows the one selected.
  const highlighted = () => page.evaluate(() => [...document.querySelectorAll('#tree .it.sel')].map((r) => r.title));
  await page.locator('#tree .it', { hasText: /^os_2$/ }).click();
  assert.deepEqual(await highlighted(), ['os_2']);
  await page.locator('#tree .it', { hasText: /^os_3$/ }).click();
  assert.deepEqual(await highlighted(), ['os_3']);
  await page.evaluate(() => { boneById('b3').name = 'épaule'; refreshAll(); });
  assert.deepEqual(await highlighted(), ['épaule'], 'a renamed bone is shown renamed');
  await page.evaluate(() => selectItem('bone', 'b1999'));
  await page.click('#bAddBone');
  const added = await page.evaluate(() => { const b = S.bones[S.bones.length - 1]; return [S.bones.length, b.parent, V.sel.id === b.id]; });
  assert.deepEqual(added, [N, 'b1999', true]);
  assert.deepEqual(page.errors, []);
});

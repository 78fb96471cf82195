// Files the desktop window hands the page for a file manager's drop (the event
// "tarnwick-host-drop", its detail a JSON text): imported as a stage drop is, what the
// host could not read or refused named in one notice, and one drop never taken twice.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const { openEditor } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const hostDrop = (page, files) => page.evaluate((detail) => document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail })), JSON.stringify(files));

test('a drop the window hands over: pictures added, refusals said, the same drop from the view not taken twice', async () => {
  const page = await openEditor(env);
  const b64 = await page.evaluate(() => {
    window.told = [];
    const say = toast;
    toast = (text, ...rest) => { told.push(text); return say(text, ...rest); };
    return png(12, 8, 'rgb(0,0,200)');
  });
  // The host's drop, then the view's own drop of the same files right after, in one go:
  // the refusal holds for a moment only, which a loaded machine could outlast between calls.
  const dropped = await page.evaluate(({ detail, data }) => {
    const calls = [], take = dropFiles;
    dropFiles = (files) => { calls.push(files.length); return take(files); };
    document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail }));
    const host = calls.splice(0);
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'bleu.png', { type: 'image/png' }));
    document.getElementById('stageWrap').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    dropFiles = take;
    return { host, view: calls };
  }, { detail: JSON.stringify([
    { name: 'bleu.png', type: 'image/png', data: b64 },
    { name: 'énorme.psd', error: 'too_big' },
    { name: 'disparu.png', error: 'unreadable' },
  ]), data: b64 });
  assert.deepEqual(dropped, { host: [1], view: [] }, 'the view\'s drop is already taken: nothing imported twice');
  await page.waitForFunction(() => S.slots.length === 1);
  assert.deepEqual(await page.evaluate(() => [S.slots[0].name, images.bleu.w, images.bleu.h]), ['bleu', 12, 8]);
  assert.equal(await page.evaluate(() => told[0]),
    '« énorme.psd » est trop gros pour être déposé : ajoute-le avec « + Ajouter ». « disparu.png » n’a pas pu être lu.');
  await hostDrop(page, 'pas du JSON');
  assert.deepEqual(page.errors, []);
});

// The page's one click listener: every button a command record names is on the
// page, a click on it runs that command with its argument, and the record's
// texts are what it shows, in French and in English.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

// Clicks every bound button (disabled ones enabled for the click) with
// runCommand recording instead of running; the buttons made once the engine
// answers are made first.
function clickAll() {
  genSetup();
  const real = window.runCommand, ran = [], bad = [];
  window.runCommand = (name, arg) => { ran.push([name, arg]); return false; };
  try {
    for (const [name, c] of Object.entries(COMMANDS)) {
      for (const [sel, arg] of commandButtons(c)) {
        const found = [...document.querySelectorAll(sel)];
        if (!found.length) bad.push(`${name}: no ${sel}`);
        for (const b of found) {
          const was = b.disabled;
          b.disabled = false;
          ran.length = 0;
          b.click();
          b.disabled = was;
          const want = [name, typeof arg === 'function' ? arg(b) : arg];
          if (JSON.stringify(ran) !== JSON.stringify([want])) bad.push(`${name}: ${sel} ran ${JSON.stringify(ran)}`);
        }
      }
    }
  } finally {
    window.runCommand = real;
  }
  return bad;
}

// The text and tooltip each labelled record's buttons show.
function shown() {
  return Object.values(COMMANDS).flatMap((c) => commandButtons(c).flatMap(([sel]) =>
    [...document.querySelectorAll(sel)].map((b) => [b.id, c.label ? b.textContent : null, c.tip ? b.title : null])));
}

test('every bound button is on the page and runs its own command', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.waitForFunction(() => document.getElementById('bQa'));
  assert.deepEqual(await page.evaluate(clickAll), []);
  assert.deepEqual(page.errors, []);
});

test('a record\'s texts are what its buttons show, in both languages', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.waitForFunction(() => document.getElementById('bQa'));
  const fr = await page.evaluate(shown);
  const want = await page.evaluate(() => Object.values(COMMANDS).flatMap((c) => commandButtons(c).flatMap(([sel]) =>
    [...document.querySelectorAll(sel)].map((b) => [b.id, c.label ? c.label : null, c.tip ? c.tip : null]))));
  assert.deepEqual(fr, want);
  await page.click('#langSeg [data-l="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  const en = await page.evaluate(shown);
  const english = await page.evaluate((rows) => rows.map(([id, text, tip]) => [id, text && T(text), tip && T(tip)]), want);
  assert.deepEqual(en, english);
  assert.ok(en.some(([id, text]) => id === 'bLoopFix' && text === 'Loop cleanly'));
});

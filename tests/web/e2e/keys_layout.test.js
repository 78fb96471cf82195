'use strict';
// The editor's keys after a click on any control, the dialogs' Escape and backdrop,
// and the shell's layout holding from 1000 to 1920 px with long names and a selected key.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const LONG = 'marche_lente_avec_un_sac_sur_le_dos_long'; // 40 characters

// A bone with two rotate keys in an animation with a long name, and the engine's buttons shown.
async function rigged(page) {
  await page.evaluate((name) => {
    ['bFalKey', 'bClaudeKey', 'aSon'].forEach((id) => { document.getElementById(id).hidden = false; });
    S.bones.push({ id: 'b1', name: 'bras_gauche_avec_un_nom_vraiment_tres_long_pour_voir', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 80 });
    S.anims = [{ name, duration: 2, bones: { b1: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 30 }] } }, slots: {}, deform: {} },
      { name: 'idle', duration: 2, bones: {}, slots: {}, deform: {} }];
    ensureModel();
    V.sel = { kind: 'bone', id: 'b1' };
    refreshAll();
  }, LONG);
}

async function selectKey(page) {
  const box = await page.locator('#tl').boundingBox();
  const x = await page.evaluate((w) => tlX(1, w), box.width);
  await page.mouse.click(box.x + x, box.y + 22 + 11);
  await page.waitForFunction(() => V.keySel && V.keySel.t === 1);
}

// Every shown child of the bar sits on one row.
const rowsOf = (page, sel) => page.evaluate((sel) => {
  const bar = document.querySelector(sel);
  const tops = [...bar.children].filter((c) => c.getClientRects().length).map((c) => Math.round(c.getBoundingClientRect().top + c.getBoundingClientRect().height / 2));
  return { height: bar.getBoundingClientRect().height, rows: new Set(tops.map((t) => Math.round(t / 8))).size, overflow: bar.scrollWidth > bar.clientWidth + 1 };
}, sel);

const stageSize = (page) => page.evaluate(() => {
  const r = document.getElementById('stageWrap').getBoundingClientRect();
  return [r.width, r.height];
});

test('the header and the timeline bar keep one row at 1920 × 900, and the stage its size', async () => {
  for (const lang of ['fr', 'en']) {
    const page = await env.page({ viewport: { width: 1920, height: 900 }, storage: { tw_help_seen: '1', tw_lang: lang } });
    await rigged(page);
    const before = await stageSize(page);
    await selectKey(page);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    const header = await rowsOf(page, 'header.top');
    const bar = await rowsOf(page, '.tbar');
    await screenshot(page, `layout-${lang}-1920x900.png`);
    assert.equal(header.rows, 1, `${lang} header: ${JSON.stringify(header)}`);
    assert.equal(bar.rows, 1, `${lang} timeline bar: ${JSON.stringify(bar)}`);
    assert.equal(header.overflow || bar.overflow, false, 'nothing cut off at the end');
    assert.ok(header.height < 50 && bar.height < 42, JSON.stringify([header.height, bar.height]));
    assert.deepEqual(await stageSize(page), before, 'selecting a key does not move the stage');
    // long names are shortened in the bar and shown whole in a tooltip
    const shown = await page.evaluate(() => ({
      animTitle: document.getElementById('animSel').title,
      info: [document.getElementById('keyInfo').title, getComputedStyle(document.getElementById('keyInfo')).textOverflow],
      select: getComputedStyle(document.getElementById('animSel')).textOverflow,
    }));
    assert.equal(shown.animTitle, LONG);
    assert.match(shown.info[0], /bras_gauche_avec_un_nom_vraiment_tres_long_pour_voir/);
    assert.deepEqual([shown.info[1], shown.select], ['ellipsis', 'ellipsis']);
    assert.deepEqual(page.errors, []);
  }
});

test('long names end with an ellipsis in the hierarchy and the timeline labels', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.evaluate(() => {
    window.drawn = [];
    const fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
      if (this.canvas.id === 'tl') window.drawn.push([text, x, this.measureText(text).width]);
      return fill.apply(this, arguments);
    };
  });
  await rigged(page);
  await page.evaluate(() => { renderTL(); });
  const seen = await page.evaluate(() => {
    const row = [...document.querySelectorAll('#tree .it')].find((r) => r.textContent.includes('bras_gauche'));
    const name = row.querySelector('span:not(.ic)');
    const aside = document.querySelector('aside.left');
    return {
      cut: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow, title: row.title,
      asideScrolls: aside.scrollWidth > aside.clientWidth,
      label: window.drawn.find(([t]) => /bras_gauche/.test(t)),
    };
  });
  assert.deepEqual([seen.cut, seen.ellipsis, seen.asideScrolls], [true, 'ellipsis', false]);
  assert.equal(seen.title, 'bras_gauche_avec_un_nom_vraiment_tres_long_pour_voir');
  assert.ok(seen.label[0].endsWith('…'), seen.label[0]);
  assert.ok(seen.label[1] + seen.label[2] <= 150 - 4, JSON.stringify(seen.label));
});

// Which control each test clicks, and what Space must leave alone on it.
const CONTROLS = ['#bPlay', '#bAnimNew', '#bAnimDel', '#loop', '#onion', '#bKey', '#bLoopFix', '#bMixGo', '#bFit', '#bBones', '#mSetup', '#bUndo'];

test('after a click on any button or check box, Space and the tool keys still work', async (t) => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await rigged(page);
  await page.evaluate(() => {
    window.clicks = 0;
    document.addEventListener('click', () => { window.clicks++; }, true);
  });
  for (const sel of CONTROLS) {
    await t.test(sel, async () => {
      await page.click(sel);
      // A long animation, so playback cannot reach its end and stop itself between two
      // presses on a loaded machine (the loop may be off after "#loop").
      await page.evaluate(() => { if (V.playing) togglePlay(false); curAnim().duration = 600; modelChanged(); });
      await page.keyboard.press('b');
      assert.equal(await page.evaluate(() => V.tool), 'bone', 'B picks the bone tool');
      await page.keyboard.press('v');
      assert.equal(await page.evaluate(() => V.tool), 'move');
      const before = await page.evaluate((sel) => ({ clicks: window.clicks, checked: document.querySelector(sel).checked, focus: document.activeElement.id }), sel);
      await page.keyboard.press(' ');
      const after = await page.evaluate((sel) => ({ clicks: window.clicks, checked: document.querySelector(sel).checked, playing: V.playing }), sel);
      assert.equal(after.playing, true, `Space plays (focus on ${before.focus})`);
      assert.equal(after.clicks, before.clicks, 'Space does not click the focused control');
      assert.equal(after.checked, before.checked);
      await page.keyboard.press(' ');
      assert.equal(await page.evaluate(() => V.playing), false);
    });
  }
  // in a number field the keys stay with the field
  await page.click('#animDur');
  await page.keyboard.press('b');
  assert.equal(await page.evaluate(() => V.tool), 'move');
  assert.deepEqual(page.errors, []);
});

test('Escape and a click on the backdrop close the help and the key dialogs', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.evaluate(() => ['bFalKey', 'bClaudeKey'].forEach((id) => { document.getElementById(id).hidden = false; }));
  const isOpen = (id) => page.evaluate((id) => !document.getElementById(id).hidden, id);
  for (const [open, dialog, field] of [['#bHelp', 'help', null], ['#bFalKey', 'keyModal', '#keyIn'], ['#bClaudeKey', 'claudeKeyModal', '#claudeKeyIn']]) {
    for (const how of ['escape', 'backdrop']) {
      await page.click(open);
      assert.equal(await isOpen(dialog), true, dialog);
      if (field) await page.fill(field, 'sk-ant-secret-0123456789');
      // a click inside the card keeps it open
      await page.click(`#${dialog} h2`);
      assert.equal(await isOpen(dialog), true);
      if (how === 'escape') await page.keyboard.press('Escape');
      else await page.mouse.click(8, 8);
      assert.equal(await isOpen(dialog), false, `${dialog} closed by ${how}`);
      if (field) assert.equal(await page.inputValue(field), '', 'the key field is emptied');
    }
  }
  assert.deepEqual(page.errors, []);
});

test('a switch of the system theme redraws the stage and the timeline at once', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' }, colorScheme: 'light' });
  const frames = (n) => page.evaluate((n) => new Promise((r) => {
    const step = (k) => (k ? requestAnimationFrame(() => step(k - 1)) : r());
    step(n);
  }), n);
  await frames(3);
  await page.evaluate(() => {
    window.renders = 0;
    const draw = render;
    render = function () { window.renders++; return draw.apply(this, arguments); };
  });
  const corner = () => page.evaluate(() => {
    const tl = document.getElementById('tl');
    return [window.renders, ...Array.from(tl.getContext('2d').getImageData(tl.width - 4, tl.height - 4, 1, 1).data).slice(0, 3)];
  });
  await frames(3);
  assert.deepEqual(await corner(), [0, 0xf7, 0xf8, 0xfa], 'light panel, nothing drawn while idle');
  await page.emulateMedia({ colorScheme: 'dark' });
  await frames(3);
  const [renders, ...dark] = await corner();
  assert.ok(renders >= 1, 'the stage is drawn again');
  assert.deepEqual(dark, [0x1b, 0x1e, 0x26], 'dark panel drawn without any other event');
});

// What a user reaches in the header and the timeline bar: each shown control, and the
// caption of each box (clicking a caption ticks its box).
const HEADER = ['#langSeg [data-l="fr"]', '#langSeg [data-l="en"]', '#mSetup', '#mAnim', '#bUndo', '#bRedo', '#bHelp', '#bOpen',
  '#bSave', '#bFalKey', '#bClaudeKey', '#aSon', '#bExportVid', '#bExport'];
const BAR = ['#bPlay', '#tTime', '#animSel', '#bAnimNew', '#bAnimRen', '#bAnimDel', '#animDur', '#loop', '#loop + span', '#onion',
  '#onion + span', '#onionN', '#onionStep', '#bKey', '#keyInfo', '#keyCurve', '#bCurve', '#bKeyDel', '#bLoopFix',
  'label:has(#mixFrom) > span', '#mixFrom', '#mixDur', '#bMixGo'];

// For each selector: why its control cannot be reached, or nothing.
const unreachable = (page, sels) => page.evaluate((sels) => sels.map((sel) => {
  const el = document.querySelector(sel);
  if (!el) return `${sel}: missing`;
  const r = el.getBoundingClientRect();
  if (r.width < 8 || r.height < 8) return `${sel}: ${Math.round(r.width)} × ${Math.round(r.height)}`;
  if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return `${sel}: outside the window (${Math.round(r.left)}–${Math.round(r.right)})`;
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  const own = el.closest('label') || el;
  if (!hit || !own.contains(hit)) return `${sel}: covered by ${hit ? hit.id || hit.tagName + '.' + hit.className : 'nothing'}`;
  // a text cut short keeps its whole text in a tooltip
  const text = el.tagName === 'SELECT' ? el.options[el.selectedIndex] && el.options[el.selectedIndex].text : el.textContent;
  const cut = el.scrollWidth > el.clientWidth + 1 && text;
  const tip = el.title || (el.closest('[title]') || {}).title || '';
  if (cut && !tip.includes(text.trim())) return `${sel}: "${text}" cut short without a tooltip`;
  return null;
}).filter(Boolean), sels);

test('every control of the header and the timeline bar is shown, uncovered and clickable from 1000 to 1920 px, in both languages', async () => {
  const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  for (const lang of ['fr', 'en']) {
    const page = await env.page({ viewport: { width: 1000, height: 760 }, storage: { tw_help_seen: '1', tw_lang: lang } });
    await rigged(page);
    const faults = [];
    for (const width of [1000, 1100, 1200, 1280, 1366, 1440, 1600, 1920]) {
      await page.setViewportSize({ width, height: 760 });
      await page.evaluate(() => { clearKeySel(); refreshPanels(); });
      await frame(page);
      const before = await stageSize(page);
      await selectKey(page);
      await frame(page);
      await screenshot(page, `bars-${lang}-${width}.png`);
      const after = await stageSize(page);
      if (after.join() !== before.join()) faults.push(`${width}: the stage went from ${before} to ${after} with the key`);
      for (const f of await unreachable(page, [...HEADER, ...BAR])) faults.push(`${width}: ${f}`);
    }
    assert.deepEqual(faults, [], lang);
    assert.deepEqual(page.errors, []);
  }
});

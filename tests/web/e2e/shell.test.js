'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const IDS = {
  shown: [
    'langSeg', 'mSetup', 'mAnim', 'bUndo', 'bRedo', 'bHelp', 'bOpen', 'bSave', 'bExportVid', 'bExport',
    'bAddBone', 'bDel', 'tree', 'bFwd', 'bBack', 'bAddIK', 'bAddTC', 'bAddPC', 'bAddPH', 'bAddClip', 'conList',
    'skinSel', 'bSkinNew', 'bSkinRen', 'bSkinDel', 'evList', 'bEvNew', 'bEvKey', 'bAddImg', 'lib', 'libHint',
    'bRef', 'bRefDel', 'refOp', 'refScale', 'stage', 'tools', 'hudMode', 'hudTool', 'bFit', 'bBones', 'hint',
    'insp', 'aiState', 'wish', 'bAiAnim', 'bAiRig', 'aiPasses', 'aiTier', 'bPlay', 'tTime', 'animSel',
    'bAnimNew', 'bAnimRen', 'bAnimDel', 'animDur', 'loop', 'onion', 'onionN', 'onionStep', 'bKey', 'keyInfo',
    'bLoopFix', 'mixFrom', 'mixDur', 'bMixGo', 'tl',
  ],
  hidden: [
    'bFalKey', 'bClaudeKey', 'aSon', 'fProject', 'bFist', 'fAudio', 'fImg', 'fRef', 'bIkLen', 'evFlash', 'drop',
    'bAiStop', 'aiLog', 'keyCurve', 'bCurve', 'bKeyDel', 'curvePanel', 'help', 'keyModal', 'claudeKeyModal',
    'falModal', 'genModal', 'expModal',
  ],
};

test('the editor opens with its whole layout', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const state = await page.evaluate((ids) => {
    const seen = (id) => { const el = document.getElementById(id); return el && el.getClientRects().length > 0; };
    return {
      missing: [...ids.shown, ...ids.hidden].filter((id) => !document.getElementById(id)),
      notShown: ids.shown.filter((id) => !seen(id)),
      notHidden: ids.hidden.filter((id) => seen(id)),
      dupes: [...document.querySelectorAll('[id]')].map((e) => e.id).filter((id, i, all) => all.indexOf(id) !== i),
    };
  }, IDS);
  assert.deepEqual(state, { missing: [], notShown: [], notHidden: [], dupes: [] });
  const box = async (sel) => page.locator(sel).boundingBox();
  assert.equal((await box('aside.left')).width, 230);
  assert.equal((await box('aside.right')).width, 300);
  const stage = await box('#stageWrap');
  assert.ok(stage.width > 800 && stage.height > 400, JSON.stringify(stage));
  assert.equal((await box('#tl')).height, 168);
  const scroll = await page.evaluate(() => document.scrollingElement.scrollHeight - innerHeight);
  assert.equal(scroll, 0, 'the page itself does not scroll');
  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return ['13px "IBM Plex Sans"', '12px "IBM Plex Mono"', '700 17px "Bricolage Grotesque"'].map((f) => document.fonts.check(f, 'Tarnwick é'));
  });
  assert.deepEqual(fonts, [true, true, true], 'the three families are served with the page');
  assert.deepEqual(page.errors, []);
});

test('a narrow window stacks the stage above the panels and scrolls', async () => {
  const page = await env.page({ viewport: { width: 800, height: 700 }, storage: { tw_help_seen: '1' } });
  const [stage, left, right] = await Promise.all(['#stageWrap', 'aside.left', 'aside.right'].map((s) => page.locator(s).boundingBox()));
  assert.ok(Math.abs(stage.height - 0.58 * 700) < 1, `stage ${stage.height}`);
  assert.ok(stage.y < left.y && left.y < right.y, 'stage first, then both asides');
  assert.equal(left.width, stage.width);
  const scrolls = await page.evaluate(() => document.scrollingElement.scrollHeight > innerHeight);
  assert.ok(scrolls);
});

const themeOf = (page) => page.evaluate(() => {
  const cs = getComputedStyle(document.documentElement);
  return { bg: cs.getPropertyValue('--bg').trim(), accent: cs.getPropertyValue('--accent').trim(), scheme: cs.colorScheme };
});

test('theme follows the system unless the root forces one', async () => {
  const light = await env.page({ colorScheme: 'light', storage: { tw_help_seen: '1' } });
  assert.deepEqual(await themeOf(light), { bg: '#eceef2', accent: '#e2621b', scheme: 'normal' });
  await screenshot(light, 'editor-light-1440x900.png');
  const dark = await env.page({ colorScheme: 'dark', storage: { tw_help_seen: '1' } });
  assert.deepEqual(await themeOf(dark), { bg: '#14161c', accent: '#ff7a33', scheme: 'dark' });
  await screenshot(dark, 'editor-dark-1440x900.png');
  await dark.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  assert.equal((await themeOf(dark)).bg, '#eceef2');
  await light.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  assert.equal((await themeOf(light)).bg, '#14161c');
});

test('undo and redo in the page restore snapshots of S', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const result = await page.evaluate(() => {
    if (typeof refreshAll !== 'function') window.refreshAll = () => {};
    ensureModel();
    pushUndo();
    S.bones.push({ id: nid('b'), name: 'bras', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 40 });
    V.sel = { kind: 'bone', id: 'root' };
    undo();
    const afterUndo = S.bones.map((b) => b.name);
    redo();
    return { afterUndo, afterRedo: S.bones.map((b) => b.name), sel: V.sel, uid };
  });
  assert.deepEqual(result, { afterUndo: ['root'], afterRedo: ['root', 'bras'], sel: { kind: 'bone', id: 'root' }, uid: 2 });
});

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
  // The editor is laid out only once its start-up has run: the page's load still
  // waits for the Latin fonts and the pages' own symbols, so what shows once it is up
  // (the timeline's canvas too) is set in them.
  const unloaded = await page.evaluate(() => [...document.fonts]
    .filter((f) => /U\+0+-0*FF\b|U\+2713\b/i.test(f.unicodeRange) && f.status !== 'loaded').map((f) => `${f.family} ${f.weight}`));
  assert.deepEqual(unloaded, []);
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

const helpOpen = (page) => page.evaluate(() => !document.getElementById('help').hidden);
const pageState = (page) => page.evaluate(() => ({
  lang: I18N.lang, stored: localStorage.getItem('tw_lang'), help: localStorage.getItem('tw_help_seen'),
  aide: document.getElementById('bHelp').textContent, root: document.documentElement.lang,
}));

test('first start follows the system language and shows the help once', async () => {
  const fr = await env.page({ locale: 'fr-CA' });
  assert.deepEqual(await pageState(fr), { lang: 'fr', stored: null, help: '1', aide: 'Aide', root: 'fr' });
  assert.equal(await helpOpen(fr), true);
  await fr.click('#bHelpClose');
  assert.equal(await helpOpen(fr), false);
  await fr.reload();
  assert.equal(await helpOpen(fr), false, 'second start: help closed');
  await fr.click('#bHelp');
  assert.equal(await helpOpen(fr), true);

  const de = await env.page({ locale: 'de-DE' });
  assert.deepEqual(await pageState(de), { lang: 'en', stored: 'en', help: '1', aide: 'Help', root: 'en' });
  assert.equal(await de.locator('#help h2').textContent(), 'How it works');

  const kept = await env.page({ locale: 'en-US', storage: { tw_lang: 'fr', tw_help_seen: '1' } });
  assert.deepEqual(await pageState(kept), { lang: 'fr', stored: 'fr', help: '1', aide: 'Aide', root: 'fr' });
  assert.deepEqual([...fr.errors, ...de.errors, ...kept.errors], []);
});

test('without browser storage the page takes the system language and no help', async () => {
  const init = () => Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('blocked', 'SecurityError'); } });
  for (const [locale, want] of [['de-DE', 'Help'], ['fr-FR', 'Aide']]) {
    const page = await env.page({ locale, init });
    assert.equal(await page.locator('#bHelp').textContent(), want, locale);
    assert.equal(await helpOpen(page), false);
    await page.click('#langSeg [data-l="fr"]');
    await page.click('#langSeg [data-l="en"]');
    assert.equal(await page.locator('#bHelp').textContent(), 'Help', 'switching still works');
    assert.deepEqual(page.errors, []);
  }
});

// Texts of the page still equal to a French key whose English differs.
const untranslated = (page) => page.evaluate(() => {
  const left = [];
  const check = (v, where) => {
    const core = v.trim();
    const en = EN.get(core);
    if (core && en !== undefined && en !== core) left.push(`${where}: ${core}`);
  };
  const walk = (n) => {
    if (n.nodeType === 3) {
      if (!['SCRIPT', 'STYLE', 'TEXTAREA'].includes(n.parentElement.tagName)) check(n.nodeValue, n.parentElement.id || n.parentElement.tagName);
      return;
    }
    if (n.nodeType !== 1) return;
    for (const a of TATTR) if (n.getAttribute(a)) check(n.getAttribute(a), `${n.id || n.tagName}[${a}]`);
    n.childNodes.forEach(walk);
  };
  walk(document.body);
  return left;
});

test('the header switch changes every text, is remembered, and switches back', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  // the stage's canvases take their pixel size from the layout, which the texts change,
  // and the WebGL one its first size at its first frame
  const body = () => page.evaluate(() => document.body.innerHTML.replaceAll(' class=""', '')
    .replace(/(<canvas id="stage(?:GL)?"[^>]*?) width="\d+" height="\d+"/g, '$1'));
  const french = await body();
  await page.click('#langSeg [data-l="en"]');
  assert.deepEqual(await untranslated(page), []);
  const seen = await page.evaluate(() => ({
    on: [...document.querySelectorAll('#langSeg .on')].map((b) => b.dataset.l),
    wish: [document.getElementById('wish').placeholder, document.getElementById('wish').value],
    prompt: document.getElementById('falPrompt').value,
    tier: document.querySelector('#aiTier option[value="default"]').textContent,
    title: document.getElementById('bUndo').title,
    stage: document.getElementById('stage').getAttribute('aria-label'),
  }));
  assert.deepEqual(seen, {
    on: ['en'],
    wish: ['E.g.: slow breathing, the tail sways gently from left to right, the eyes blink once. The feet don\'t move.', ''],
    prompt: 'complete the hidden and missing parts of this 2D cartoon character piece',
    tier: 'Normal', title: 'Undo (Ctrl+Z)', stage: 'Stage',
  });
  await page.reload();
  assert.equal(await page.locator('#bHelp').textContent(), 'Help', 'the choice is remembered');
  await page.click('#langSeg [data-l="fr"]');
  assert.equal(await body(), french, 'every French text is back');
  assert.equal(await page.evaluate(() => localStorage.getItem('tw_lang')), 'fr');
  assert.deepEqual(page.errors, []);
});

test('a switch of language shows every panel, the tool hint, the stage and the timeline in the new language at once', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await page.evaluate(() => {
    window.tlTexts = [];
    const fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text) {
      if (this.canvas.id === 'tl') window.tlTexts.push(String(text));
      return fill.apply(this, arguments);
    };
    S.bones.push({ id: 'b1', name: 'oreille', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 40 });
    S.cons.push({ id: 'c1', type: 'transform', name: 'copie', bones: ['b1'], target: 'root', mixRotate: 1, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, offRot: 0, offX: 0, offY: 0 });
    ensureModel();
    V.sel = { kind: 'con', id: 'c1' };
    refreshAll();
    setTool('bone');
  });
  const shown = (lang) => page.evaluate(async (lang) => {
    window.tlTexts = [];
    document.querySelector(`#langSeg [data-l="${lang}"]`).click();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return {
      kind: document.querySelector('#conList .it .note').textContent,
      heading: document.querySelector('#insp h3').textContent,
      hint: document.getElementById('hint').textContent,
      tool: document.getElementById('hudTool').textContent,
      empty: window.tlTexts.filter((t) => t.length > 20).pop(),
    };
  }, lang);
  const timeline = { en: 'No keys. Switch to Animation mode and move a bone, or ask the AI for an animation.',
    fr: "Aucune clé. Passe en mode Animation et bouge un os, ou demande une animation à l'IA." };
  assert.deepEqual(await shown('en'), {
    kind: ' · Transform', heading: 'Constraint · Transform',
    hint: 'Select the parent bone, then click and drag to draw a new bone.', tool: 'Create bone', empty: undefined,
  });
  assert.deepEqual(await shown('fr'), {
    kind: ' · Transformation', heading: 'Contrainte · Transformation',
    hint: "Sélectionne l'os parent, puis clique-glisse pour dessiner un nouvel os.", tool: 'Créer un os', empty: undefined,
  });
  // with nothing selected the timeline has no row and draws its empty-state line
  await page.evaluate(() => { V.sel = null; refreshAll(); });
  for (const lang of ['en', 'fr']) assert.equal((await shown(lang)).empty, timeline[lang], lang);
  assert.deepEqual(page.errors, []);
});

test('texts the code adds while English is on are translated before they show', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1', tw_lang: 'en' } });
  const shown = await page.evaluate(async () => {
    const insp = document.getElementById('insp');
    insp.innerHTML = '<h3>Propriétés</h3><label class="f" title="Masque la pièce sélectionnée"><span>Nom</span></label>'
      + '<div class="it" translate="no">Main</div><textarea>Aide</textarea>';
    const hint = document.getElementById('hint');
    hint.firstChild.nodeValue = 'Glisse pour déplacer la vue. Molette pour zoomer.';
    document.getElementById('bFit').setAttribute('title', 'Recentrer');
    const mix = document.createElement('span');
    mix.textContent = '« $& » ajoutée comme variante de « tête ».';
    insp.appendChild(mix);
    await new Promise((r) => requestAnimationFrame(r));
    const texts = [...insp.querySelectorAll('h3, span, .it, textarea')].map((e) => e.textContent);
    return { texts, title: insp.querySelector('label').title, hint: hint.textContent, fit: document.getElementById('bFit').title };
  });
  assert.deepEqual(shown, {
    texts: ['Properties', 'Name', 'Main', 'Aide', '“$&” added as a variant of “tête”.'],
    title: 'Clips the selected piece', hint: 'Drag to pan the view. Mouse wheel to zoom.', fit: 'Fit view',
  });
});

test('a relabel callback that fails does not stop the switch', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const ran = await page.evaluate(() => {
    const calls = [];
    RELABEL.push(() => { throw new Error('boom'); }, () => calls.push(LG('fr', 'en')));
    setLang('en');
    setLang('fr');
    return calls;
  });
  assert.deepEqual(ran, ['en', 'fr']);
});

test('toast shows the latest message for 3.6 s', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' }, url: null });
  await page.clock.install();
  await page.goto(env.baseURL + 'index.html');
  // Paused, the page's time moves only by runFor: a slow machine's own seconds add nothing.
  // The pause lies a minute ahead, as a loaded machine may let the page's clock pass a
  // nearer one before the pause is asked for.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 60000));
  const state = () => page.evaluate(() => {
    const t = document.querySelector('.toast');
    return t && { text: t.textContent, shown: !t.hidden, role: t.getAttribute('role') };
  });
  assert.equal(await state(), null);
  await page.evaluate(() => toast('Projet ouvert.'));
  await page.clock.runFor(1000);
  await page.evaluate(() => toast('Terminé.'));
  assert.deepEqual(await state(), { text: 'Terminé.', shown: true, role: 'status' });
  await page.clock.runFor(3000);
  assert.equal((await state()).shown, true, 'the second message counts from its own call');
  await page.clock.runFor(700);
  assert.equal((await state()).shown, false);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.toast').length), 1);
});

test('the six dialogs open over the whole window and close again', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const dialogs = {
    help: 'Comment ça marche', keyModal: 'Clé fal.ai', claudeKeyModal: 'Clé Claude',
    falModal: "Compléter la pièce avec l'IA (fal.ai)", genModal: 'Générer un personnage', expModal: 'Exporter en vidéo ou en images',
  };
  for (const [id, title] of Object.entries(dialogs)) {
    const shown = await page.evaluate((id) => {
      showModal(id);
      toast('Projet ouvert.');
      const m = document.getElementById(id);
      const card = m.querySelector('.card').getBoundingClientRect();
      const hit = document.elementFromPoint(innerWidth / 2, card.top + 5);
      return {
        title: m.querySelector('h2').textContent, covers: m.getBoundingClientRect().width === innerWidth,
        above: m.contains(hit), fits: card.height <= innerHeight * 0.92 + 1,
      };
    }, id);
    assert.deepEqual(shown, { title, covers: true, above: true, fits: true }, id);
    if (id === 'help') await screenshot(page, 'editor-help.png');
    await page.evaluate((id) => hideModal(id), id);
    assert.equal(await page.locator('#' + id).isVisible(), false, id);
  }
});

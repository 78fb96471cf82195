// The real executable under Xvfb: the window "main" shows the editor page from the
// asset table, and the page's host bridge reaches the engine on jobs that run side
// by side. Driven through WebKit's own WebDriver.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { wav } = require('../web/lib/sound_fal.js');
const { installStageImage } = require('../web/lib/stage_image.js');
const { agPSD, picture } = require('../web/lib/psd_writers.js');
const { bigProject } = require('../web/lib/big_project.js');
const { EXE, ARTIFACTS, BRIDGE, until, sizeOf, windowHarness, windowTexts: readTexts, squarePiece, descendants } = require('./lib/window.js');

const w = windowHarness();
let env;
let session;
let fal;
let downloads;
const webdriver = (...a) => w.webdriver(...a);
const inPage = (...a) => w.inPage(...a);
const invoke = (...a) => w.invoke(...a);
const openWindow = () => w.openWindow();

before(async () => {
  await w.open();
  ({ env, session, fal, downloads } = w);
});

after(() => w.close());

test('without a display the window cannot open: exit 101 and the start-up text', () => {
  const bare = { ...process.env };
  delete bare.DISPLAY;
  delete bare.WAYLAND_DISPLAY;
  const run = spawnSync(EXE, [], { env: bare, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 101);
  assert.match(run.stderr, /^erreur au lancement de Tarnwick: /);
});

test('the window shows the editor page of the asset table at 1440 × 900', async () => {
  assert.equal(await webdriver('GET', `${session}/url`), 'tarnwick://app/index.html');
  const rect = await webdriver('GET', `${session}/window/rect`);
  assert.deepEqual([rect.width, rect.height], [1440, 900]);
  const shown = await inPage('return [document.body.children.length > 0, document.fonts.status];');
  assert.equal(shown[0], true);
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const png = await webdriver('GET', `${session}/screenshot`);
  fs.writeFileSync(path.join(ARTIFACTS, 'host-window.png'), Buffer.from(png, 'base64'));
});

test('the stage draws its pieces with WebGL in the window', async () => {
  const seen = await inPage(`
    ${squarePiece('red', '#f00', 0)}
    ensureModel();
    Object.assign(V, { zoom: 1, panX: 0, panY: 0, showBones: false, sel: null });
    (${installStageImage})();
    const img = stageImage(), top = document.getElementById('stage');
    const x = Math.round(top.width / 2), y = Math.round(0.82 * top.height) - 20, i = 4 * (y * img.width + x);
    return [!!glRendererFor(document.getElementById('stageGL')), Array.from(img.data.slice(i, i + 4)), top.getContext('2d').getImageData(x, y, 1, 1).data[3]];
  `);
  assert.deepEqual(seen, [true, [255, 0, 0, 255], 0]);
});

// Pixels of `colour` on the stage as the display shows it: the screen itself, not a
// frame the test asks the page to draw.
async function onStage(colour) {
  const rect = await webdriver('GET', `${session}/window/rect`);
  const [x, y, wide, high] = await inPage(`const r = document.getElementById('stage').getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map(Math.round);`);
  const shot = execFileSync('import', ['-display', env.DISPLAY, '-window', 'root', 'png:-'], { maxBuffer: 64 << 20 });
  return Number(execFileSync('convert', ['png:-', '-crop', `${wide}x${high}+${rect.x + x}+${rect.y + y}`, '+repage',
    '-fuzz', '6%', '-fill', 'black', '+opaque', colour, '-fill', 'white', '-opaque', colour,
    '-format', '%[fx:mean*w*h]', 'info:'], { input: shot }).toString());
}

// The pieces are made by the page's worker and drawn by the first frame after the cut,
// with nothing drawn after it: WebKit's WebGL turned those pictures down, that frame
// showed nothing of them, and no other came to draw them.
test('the pieces of a cut picture show on the screen at once, drawn with WebGL', async () => {
  const colour = '#2a9d8f';
  // the help of a first start would cover the stage
  if (await inPage(`return !document.getElementById('help').hidden;`)) await w.click('#bHelpClose');
  const setUp = await inPage(`
    const pic = newCanvas(200, 300), cx = pic.getContext('2d');
    cx.fillStyle = '${colour}'; cx.fillRect(0, 0, 200, 300);
    await loadImageFromSrc('corps', pic.toDataURL('image/png'));
    const root = rootId(), bone = (id, y) => ({ id, name: id, parent: root, x: 0, y, rotation: 90, scaleX: 1, scaleY: 1, length: 90 });
    S.bones = S.bones.filter((b) => b.id === root).concat([bone('os_bas', -150), bone('os_milieu', -50), bone('os_haut', 50)]);
    S.slots = [{ id: 'corps', name: 'corps', bone: root, attachment: 'corps', atts: { corps: ATT_KINDS.region.make('corps') } }];
    Object.assign(V, { showBones: false, sel: null });
    refreshAll();
    fit();
    return workersAvailable();`);
  assert.equal(setUp, true, 'the cut runs in the worker');
  const whole = await until(() => onStage(colour), 'the picture on the screen');
  // the picture out of sight: what the screen shows of it later is the pieces
  await inPage('V.panX += 100000; req(); return true;');
  await until(async () => await onStage(colour) === 0, 'the picture out of sight');
  const cut = await inPage(`const n = await cutSlotByBones(S.slots[0], 'corps', 0);
    fit();
    return n;`);
  assert.equal(cut, 3);
  await until(async () => await onStage(colour) > 0.9 * whole, 'the pieces on the screen');
  const drawn = await inPage(`const R = glRendererFor(document.getElementById('stageGL'));
    return [!!R, R && R.failed, S.slots.length];`);
  assert.deepEqual(drawn, [true, false, 3], 'drawn by WebGL, not the 2D canvas');
});

// WebKit's GPU painting on a software GL compiles each new shader on the CPU: the
// window stopped drawing for a second or two after a large import.
test('without a GPU render node the page\'s process paints on the CPU, unless told otherwise', () => {
  const renderNode = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  const want = process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? (renderNode ? null : '1');
  const page = descendants(w.driverProcess.pid).find((p) => p.name.startsWith('WebKitWebProces'));
  assert.ok(page, 'the page\'s process');
  const set = fs.readFileSync(`/proc/${page.pid}/environ`, 'utf8').split('\0').find((v) => v.startsWith('WEBKIT_SKIA_ENABLE_CPU_RENDERING='));
  assert.equal(set ? set.split('=')[1] : null, want);
});

test('heavy pixel steps run in the window\'s worker, not on the page', async () => {
  const layer = { name: 'bras', left: 3, top: 2, canvas: undefined, imageData: picture(30, 20, (x) => [0, 170, 0, x < 15 ? 255 : 0]) };
  const psd = Buffer.from(agPSD({ width: 40, height: 30, children: [layer] })).toString('base64');
  const seen = await inPage(`
    const worker = await startJobWorker();
    const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0)).buffer;
    const read = await runJob('psd_layers', { file: bytes }, { transfer: [bytes] });
    const L = read.layers[0];
    const blob = await pictureSrcBlob(madePicture(L.img, L.w, L.h, L.alpha));
    const back = new Image();
    back.src = await blob.text();
    await back.decode();
    const out = document.createElement('canvas');
    out.width = back.width; out.height = back.height;
    const ox = out.getContext('2d');
    ox.drawImage(back, 0, 0);
    const px = (x) => Array.from(ox.getImageData(x, 5, 1, 1).data);
    return [worker instanceof Worker, bytes.byteLength, L.name, L.left, L.top, back.width, back.height, px(5), px(25)];
  `, [psd]);
  // the file's bytes moved to the worker; the layer came back, and its PNG made there holds its pixels
  assert.deepEqual(seen, [true, 0, 'bras', 3, 2, 30, 20, [0, 170, 0, 255], [0, 0, 0, 0]]);
});

test('the window cannot be made smaller than 1000 × 640', async () => {
  const rect = await webdriver('POST', `${session}/window/rect`, { width: 600, height: 400 });
  assert.ok(rect.width >= 1000 && rect.height >= 640, JSON.stringify(rect));
  await webdriver('POST', `${session}/window/rect`, { width: 1440, height: 900 });
});

test('api resolves with the engine reply and rejects with its text as a plain string', async () => {
  const status = await invoke('api', { path: '/api/status', body: null });
  assert.equal(status.value.ok, true);
  assert.equal(status.value.version, '5.0');
  assert.equal(status.value.key, true);
  assert.deepEqual(await invoke('api', { path: '/api/nope', body: null }), { rejected: 'Adresse inconnue.', type: 'string' });
  const noPath = await invoke('api', { body: null });
  assert.equal(noPath.type, 'string');
  assert.match(noPath.rejected, /« path »/);
  const other = await invoke('API', { path: '/api/status' });
  assert.equal(other.rejected, 'commande introuvable : API');
});

test('a quick call settles before a slow one started earlier, and the window keeps answering', async (t) => {
  // The sound-effect route calls fal.ai, here a service that answers only when told.
  const probe = await invoke('api', { path: '/api/son/sfx', body: {} });
  if (probe.rejected === 'Adresse inconnue.') { t.skip('no route calls a service yet'); return; }
  await inPage(`window.order = [];
    window.slow = window[${JSON.stringify(BRIDGE)}].invoke('api', { path: '/api/son/sfx', body: { prompt: 'pluie sur un toit' } })
      .then(() => 'resolved', (e) => e).finally(() => window.order.push('slow'));
    return true;`);
  await fal.request();
  const quick = await inPage(`const s = await window[${JSON.stringify(BRIDGE)}].invoke('api', { path: '/api/status', body: null });
    window.order.push('quick'); return s.ok;`);
  assert.equal(quick, true);
  // While the slow job waits on the service, the page runs and the window answers.
  assert.deepEqual(await inPage('return window.order;'), ['quick']);
  const rect = await webdriver('GET', `${session}/window/rect`);
  assert.ok(rect.width > 0);
  fal.release();
  const slow = await inPage('return await window.slow;');
  assert.equal(typeof slow, 'string');
  assert.deepEqual(await inPage('return window.order;'), ['quick', 'slow']);
});

// WebKit can replace the name it reserved with its finished file between two looks.
const textOf = (file) => { try { return fs.readFileSync(file, 'utf8'); } catch (e) { return null; } };

test('a page download is saved for real, never over an existing file', async () => {
  const click = () => inPage(`const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['{"format":"tarnwick"}'], { type: 'application/json' }));
    a.download = 'projet.tarnwick'; document.body.append(a); a.click(); a.remove(); return true;`);
  await click();
  const first = path.join(downloads, 'projet.tarnwick');
  await until(() => textOf(first) === '{"format":"tarnwick"}', 'the download');
  await click();
  const second = path.join(downloads, 'projet (1).tarnwick');
  await until(() => sizeOf(second) > 0, 'the second download');
  assert.equal(fs.readFileSync(first, 'utf8'), '{"format":"tarnwick"}');
});

let lastTextsError = '';
function windowTexts() {
  const shown = readTexts(env);
  lastTextsError = readTexts.lastError;
  return shown;
}

test('the bar after a download says what was saved and where, in the page\'s language', async () => {
  const download = (name) => inPage(`const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['x'])); a.download = ${JSON.stringify(name)};
    document.body.append(a); a.click(); a.remove(); return true;`);
  const saidAfter = async (name, lang) => {
    await inPage(`setLang(${JSON.stringify(lang)}); return true;`);
    await download(name);
    await until(() => fs.existsSync(path.join(downloads, name)), 'the download');
    return until(() => {
      const shown = windowTexts();
      return shown.some((t) => t.text.includes(name)) && shown;
    }, 'the bar\'s text', 120000).catch((e) => { throw new Error(`${e.message}: ${lastTextsError}`); });
  };
  const fr = await saidAfter('barre.json', 'fr');
  assert.ok(fr.some((t) => t.role === 'label' && t.text === `Fichier enregistré : barre.json dans ${downloads}`), JSON.stringify(fr));
  assert.ok(fr.some((t) => t.role === 'button' && t.text === 'Afficher le dossier'), JSON.stringify(fr));
  const en = await saidAfter('bar.json', 'en');
  assert.ok(en.some((t) => t.role === 'label' && t.text === `File saved: bar.json in ${downloads}`), JSON.stringify(en));
  assert.ok(en.some((t) => t.role === 'button' && t.text === 'Show folder'), JSON.stringify(en));
  await inPage(`setLang('fr'); return true;`);
});

test('the pages run none but their own scripts and show no picture from elsewhere', async () => {
  const seen = await inPage(`
    const refusal = () => new Promise((resolve) => document.addEventListener('securitypolicyviolation',
      (e) => resolve(e.effectiveDirective), { once: true }));
    window.slipped = false;
    let refused = refusal();
    const script = document.createElement('script');
    script.textContent = 'window.slipped = true;';
    document.head.append(script);
    script.remove();
    const inline = window.slipped ? 'ran' : await refused;
    refused = refusal();
    const img = new Image();
    const shown = new Promise((resolve) => { img.onload = () => resolve('shown'); img.onerror = () => resolve('failed'); });
    img.src = ${JSON.stringify(`${fal.base}files/picture.png`)};
    // WebKit may fire the image's error before the violation event: a failed load waits for the refusal.
    const picture = await Promise.race([refused, shown.then((r) => (r === 'shown' ? r : refused))]);
    let evaluated;
    try { evaluated = eval('"ran"'); } catch (e) { evaluated = e.name; }
    return { inline, picture, evaluated };`);
  assert.match(seen.inline, /^script-src/, JSON.stringify(seen));
  assert.equal(seen.picture, 'img-src', JSON.stringify(seen));
  assert.equal(seen.evaluated, 'EvalError', JSON.stringify(seen));
});

test('only the main frame\'s bridge reaches the host: no frame and no page script sees its handlers', async () => {
  const seen = await inPage(`
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const post = async (w, name) => {
      const handler = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers[name];
      if (!handler) return 'none';
      try {
        const reply = await handler.postMessage({ command: 'api', args: JSON.stringify({ path: '/api/status' }) });
        return reply === undefined ? 'sent' : String(reply).slice(0, 1);
      } catch (e) { return 'refused'; }
    };
    const result = [];
    for (const w of [frame.contentWindow, window])
      for (const name of ['tarnwickBridge', 'tarnwickLanguage', 'tarnwickUnsaved']) result.push(await post(w, name));
    frame.remove();
    return result;`);
  assert.deepEqual(seen, ['none', 'none', 'none', 'none', 'none', 'none']);
  const status = await invoke('api', { path: '/api/status', body: null });
  assert.equal(status.value.ok, true);
});

test('the window never leaves our pages', async () => {
  await inPage(`location.href = 'https://example.com/'; return true;`);
  await inPage('return true;');
  assert.equal(await webdriver('GET', `${session}/url`), 'tarnwick://app/index.html');
});

// Real key presses through WebDriver's actions (WebDriver's key codes for Delete and Enter).
const KEYS = { Delete: '\uE017', Enter: '\uE007', Escape: '\uE00C', Space: ' ', k: 'k' };
async function pressKeys(...names) {
  const actions = names.flatMap((n) => [{ type: 'keyDown', value: KEYS[n] }, { type: 'keyUp', value: KEYS[n] }]);
  await webdriver('POST', `${session}/actions`, { actions: [{ type: 'key', id: 'keys', actions }] });
  await webdriver('DELETE', `${session}/actions`);
}

test('a dialog keeps the keys in the window, and the editor asks with its own dialog, not WebKit\'s', async () => {
  const behind = () => inPage(`return [S.bones.length, V.playing, JSON.stringify(curAnim().bones || {})];`);
  // the help of the first start closed first
  await inPage(`hideModal('help'); ensureModel();
    S.bones.push({ id: 'b_os', name: 'os', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 40 });
    V.mode = 'anim'; V.sel = { kind: 'bone', id: 'b_os' }; refreshAll(); return true;`);
  const before = await behind();
  await w.click('#bHelp');
  assert.deepEqual(await inPage(`const d = document.getElementById('help');
    return [d.open, d.contains(document.activeElement), document.activeElement.id];`), [true, true, 'bHelpClose']);
  await pressKeys('Delete', 'k');
  assert.deepEqual(await behind(), before, 'Delete and K did nothing behind the help');
  await pressKeys('Space');
  assert.deepEqual(await inPage(`return [document.getElementById('help').open, document.activeElement.id];`), [false, 'bHelp'],
    'Space pressed "C\'est parti" and the focus went back to "Aide"');
  assert.deepEqual(await behind(), before, 'Space did not play');

  // unsaved work, then a project opened over it
  await inPage(`window.opened = openProjectFile(new File([JSON.stringify({ format: 'tarnwick', version: 1, uid: 10,
    S: { bones: [{ id: 'root', name: 'racine', parent: null }] }, images: {}, ref: null })], 'autre.json')); return true;`);
  await until(() => inPage(`return !!document.querySelector('.decModal[open]');`), 'the editor\'s question');
  await assert.rejects(webdriver('GET', `${session}/alert/text`), /no such alert/, 'no WebKit dialog');
  // in the page's language (the window's follows the system's), "Cancel" the default
  const [shown, want] = await inPage(`return [[document.querySelector('.decModal h2').textContent, document.activeElement.textContent],
    [LG('Ouvrir un projet', 'Open a project'), LG('Annuler', 'Cancel')]];`);
  assert.deepEqual(shown, want);
  await pressKeys('Enter');
  await until(() => inPage(`return !document.querySelector('.decModal');`), 'the question answered');
  assert.deepEqual(await behind(), before, 'Enter kept the work');
  await inPage(`await window.opened; S.bones = S.bones.filter((b) => b.id !== 'b_os'); V.sel = null; refreshAll(); markSaved(); return true;`);
});

// Shown without its opening's encoder check, which is the first media call's test. WebKit
// counts a choice's text wider than its box as overflow of the card.
test('the export dialog\'s card has no horizontal scroll bar in the window, at its smallest', async () => {
  await webdriver('POST', `${session}/window/rect`, { width: 1000, height: 640 });
  const over = await inPage(`showModal('expModal');
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const c = document.querySelector('#expModal .card'), over = c.scrollWidth - c.clientWidth;
    hideModal('expModal');
    return over;`);
  await webdriver('POST', `${session}/window/rect`, { width: 1440, height: 900 });
  assert.equal(over, 0);
});

test('the sound page lists the library and plays through read_sound, and back', async () => {
  // A sound made through the bridge, from a file the fake service names.
  await inPage(`window.made = window[${JSON.stringify(BRIDGE)}].invoke('api', { path: '/api/son/sfx', body: { prompt: 'cloche', name: 'cloche' } });
    return true;`);
  await fal.request();
  fal.release(200, { audio: { url: `${fal.base}files/cloche.wav` } });
  assert.equal((await inPage('return (await window.made).file;')), 'cloche.wav');

  const reached = async (page) => (await webdriver('GET', `${session}/url`)) === `tarnwick://app/${page}`
    && inPage(`return document.readyState === 'complete' && typeof window[${JSON.stringify(BRIDGE)}] === 'object';`);
  await inPage(`location.href = 'son.html'; return true;`);
  await until(() => reached('son.html'), 'the sound page');
  const src = await until(() => inPage(`const a = document.querySelector('.item[data-file="cloche.wav"] audio');
    return a && a.getAttribute('src');`), 'the player of the listed sound', 30000);
  assert.equal(src, 'data:audio/wav;base64,' + wav().toString('base64'));
  assert.deepEqual(await inPage(`return [...document.querySelectorAll('.item .nm')].map((n) => n.textContent);`), ['cloche']);
  await webdriver('POST', `${session}/back`, {});
  await until(() => reached('index.html'), 'the editor again');
});

test('browser storage outlives the window', async () => {
  await inPage(`localStorage.setItem('tarnwick.test', 'gardé'); return true;`);
  await webdriver('DELETE', session);
  session = await openWindow();
  await until(() => inPage('return document.readyState === "complete";'), 'the page again');
  assert.equal(await inPage(`return localStorage.getItem('tarnwick.test');`), 'gardé');
});

test('with a Claude key the AI panel says the requests go to Anthropic, on the Claude key\'s account', async () => {
  const aiState = () => inPage("await detectLocal(); return [CLAUDEKEY, I18N.lang, document.getElementById('aiState').textContent];");
  const [, lang, before] = await aiState();
  const want = {
    fr: [/^L'IA \(Claude\) passe par ta clé fal\.ai : /, /^L'IA \(Claude\) passe directement par Anthropic avec ta clé Claude : chaque demande se paie sur ton compte Claude \(Anthropic\)\./],
    en: [/^The AI \(Claude\) runs through your fal\.ai key: /, /^The AI \(Claude\) goes straight to Anthropic with your Claude key: each request is billed to your Claude \(Anthropic\) account\./],
  }[lang];
  assert.match(before, want[0]);
  // a key the engine reads from its data folder (the keyring is not reachable here)
  const keyFile = path.join(env.XDG_DATA_HOME, 'com.tarnwick.app', 'claude.key');
  fs.writeFileSync(keyFile, 'sk-ant-window-0123456789abcdefghij\n');
  try {
    const [stored, , text] = await aiState();
    assert.equal(stored, true);
    assert.match(text, want[1]);
  } finally {
    fs.rmSync(keyFile);
  }
  assert.deepEqual(await aiState(), [false, lang, before]);
});

test('a key the system keyring cannot take: the dialog says so in the page\'s language', async () => {
  // the window's session bus has no Secret Service
  if (await inPage("return document.getElementById('bHelpClose').getClientRects().length > 0;")) await w.click('#bHelpClose');
  await w.click('#bClaudeKey');
  await w.choose('#claudeKeyIn', 'sk-ant-window-0123456789abcdefghij');
  await w.click('#bClaudeKeySave');
  const [lang, said] = await until(() => inPage(`const t = document.querySelector('.toast');
    return t && !t.hidden && /clé|key/i.test(t.textContent) && [I18N.lang, t.textContent];`), 'the toast');
  assert.match(said, lang === 'en' ? /^The key was not saved, because no system keyring is running in your session: start it/
    : /^La clé n'a pas été enregistrée, car aucun trousseau du système ne tourne dans ta session : démarre-le/);
  await w.click('#bClaudeKeyClose');
  assert.equal(await inPage("return document.getElementById('claudeKeyIn').value;"), '', 'no key left in the field');
});

test('a tree of 2000 bones builds the rows in sight, and the last ones once scrolled to', async () => {
  const first = await inPage(`await loadProject(JSON.parse(args[0]));
    return [$id('tree').querySelectorAll('.it').length, $id('tree').children.length];`, [JSON.stringify(bigProject({ bones: 2000 }))]);
  assert.deepEqual(first, [100, 20]);
  await inPage(`$id('tree').lastElementChild.scrollIntoView(); return true;`);
  const last = await until(() => inPage(`const box = $id('tree').lastElementChild;
    return box.dataset.built && box.lastElementChild.textContent;`), 'the last rows', 60000);
  assert.equal(last, 'nnos1999');
});

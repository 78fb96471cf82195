'use strict';
// window.tarnwick as an outside agent uses it: every member in its place, of its kind,
// the very function the interface runs; `S` live and guarded; and a whole session
// driven through the object alone, down to a Spine export the checker reads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, ARTIFACTS } = require('../lib/browser.js');
const { sameWorlds, sampleTimes, SKIN_READ } = require('../unit/spine_compare.js');
const { agPSD, picture } = require('../lib/psd_writers.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-scripting-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// Every member in the object's order with its kind: function, value (the live
// object) or getter. `ui` names an interface action whose project (and `read`)
// must equal the one of the call `obj` through the object, both after `pre` on the
// same fixture; an action is page code, or a function of the page for pointer
// gestures. `is` names the interface's own handle on the member's function.
const MEMBERS = [
  ['qaRun', 'function'],
  ['qaFixAll', 'function', { ui: 'await qaUIRun(); await runCommand("qaFixReport")', obj: 'await t.qaFixAll(t.qaRun())' }],
  ['qaApplyFix', 'function', { ui: 'await qaUIRun(); await fixFirst()', obj: 'await t.qaApplyFix(t.qaRun().items.find((it) => it.fix).fix)' }],
  ['qaShow', 'function', { ui: 'await clickQa()', obj: 't.qaShow(t.qaRun())', read: '$id("qaList").innerText' }],
  ['qaSheet', 'function'], ['qaPoseImage', 'function'],
  ['qaToText', 'function'], ['rigInfo', 'function'], ['rigHints', 'function'], ['perfectPrompt', 'function'],
  ['animRules', 'function'], ['buildPackAnim', 'function'], ['makePack', 'function'], ['animToCompact', 'function'],
  ['loadProject', 'function', { ui: 'await choose("fProject", [projectFile()], () => S.anims[0].name === "marche")', obj: 'await t.loadProject(JSON.parse(PROJECT))' }],
  ['saveProjectData', 'function'], ['ensureModel', 'function'],
  ['addIKFor', 'function', { ui: 'pick("bone", "avant"); $id("bAddIK").click()', obj: 't.addIKFor("avant")' }],
  ['addTransformFor', 'function', { ui: 'pick("bone", "avant"); $id("bAddTC").click()', obj: 't.addTransformFor("avant")' }],
  ['addPathFor', 'function', { ui: 'pick("bone", "bras"); $id("bAddPC").click()', obj: 't.addPathFor("bras")' }],
  ['addPhysicsFor', 'function', { ui: 'pick("bone", "avant"); $id("bAddPH").click()', obj: 't.addPhysicsFor("avant")' }],
  ['addClipFor', 'function', { ui: 'pick("slot", "s_avant"); $id("bAddClip").click()', obj: 't.addClipFor("s_avant")' }],
  ['applyIK', 'function'], ['packAtlas', 'function'], ['atlasText', 'function'],
  ['copyKeys', 'function'], // its row is the paste's
  ['pasteKeys', 'function', {
    pre: 'setMode("anim")', ui: 'press("a"); press("c"); V.time = 0.5; press("v")', obj: 't.selectAllKeys(); t.copyKeys(); t.V.time = 0.5; t.pasteKeys()',
  }],
  ['selectAllKeys', 'function', { pre: 'setMode("anim")', ui: 'press("a")', obj: 't.selectAllKeys()', read: 'JSON.stringify(V.keysMulti)' }],
  ['moveMulti', 'function', { pre: 'setMode("anim")', ui: dragKey, obj: 't.V.keysMulti = [{ kind: "bone", id: "avant", t: 1 }]; t.moveMulti(0.5)' }],
  ['fireEvents', 'function'],
  ['startMixPreview', 'function', {
    pre: 't.applyAnimJSON({ name: "marche", duration: 1, bones: { bras: { rotate: [[0, 0], [1, 10]] } } }); $id("mixFrom").value = "0"', ui: '$id("bMixGo").click()', obj: 't.startMixPreview()', read: 'V.playing',
  }],
  ['weightPaint', 'function', { is: 'TOOLS.weights.paint' }],
  ['keyOrderNow', 'function', { pre: 'setMode("anim")', ui: 'pick("slot", "s_bras"); $id("bFwd").click()', obj: 't.keyOrderNow(["s_avant", "s_bras"])' }],
  ['keyColorNow', 'function', { pre: 'setMode("anim")', ui: 'pick("slot", "s_bras"); setField("Opacité", 0.5)', obj: 't.keyColorNow(t.S.slots[0], [1, 1, 1, 0.5])' }],
  ['keyConNow', 'function', {
    pre: 't.addIKFor("avant"); setMode("anim")', ui: 'pick("con", S.cons[0].id); setField("Mélange", 0.5)', obj: 't.keyConNow(t.S.cons[0], { mix: 0.5 })',
  }],
  ['orderOffsets', 'function'], ['physReset', 'function'],
  ['importPSD', 'function', { ui: 'await choose("fImg", [psdFile()])', obj: 'await t.importPSD(psdFile())' }],
  ['addFiles', 'function', { ui: 'await choose("fImg", [pngFile("pied", 40, 20)])', obj: 'await t.addFiles([pngFile("pied", 40, 20)])' }],
  ['solveIK', 'function'], ['ikChain', 'function'],
  ['setLang', 'function', { ui: 'document.querySelector("#langSeg [data-l=en]").click()', obj: 't.setLang("en")', read: '[document.documentElement.lang, $id("slotSec").innerText, $id("bSave").textContent]' }],
  ['T', 'function'], ['easeK', 'function'], ['curveCB', 'function'], ['drawFrame', 'function'], ['animBounds', 'function'],
  ['cutSlotByBones', 'function', {
    is: 'PIECE_OPS.cutSlotByBones', ui: 'pick("slot", "s_bras"); button("Découper cette image").click(); await until(() => S.slots.length > 2)',
    obj: 'await t.cutSlotByBones(t.S.slots[0], "p_bras", 12)',
  }],
  ['S', 'getter'], ['V', 'value'], ['images', 'value'], ['M', 'value'],
  ['computePose', 'function'],
  ['makeMesh', 'function', { is: 'PIECE_OPS.makeMesh', ui: 'pick("slot", "s_bras"); button("Convertir en maillage").click()', obj: 't.makeMesh(t.S.slots[0], "p_bras", 3, 4)' }],
  ['bindMesh', 'function', {
    is: 'PIECE_OPS.bindMesh', pre: 'makeMesh(S.slots[0], "p_bras", 3, 4)',
    ui: 'pick("slot", "s_bras"); tickBox("bras"); button("Lier aux os cochés").click()', obj: 't.bindMesh(t.S.slots[0], "p_bras", ["bras"])',
  }],
  ['createBoneWorld', 'function', { ui: 'pick("bone", "avant"); $id("bAddBone").click()', obj: 't.createBoneWorld("os", "avant", 200, 300, 260, 300)' }],
  ['reattachSlot', 'function', { ui: 'pick("slot", "s_avant"); setField("Os", "bras")', obj: 't.reattachSlot("s_avant", "bras")' }],
  ['buildSpine', 'function'],
  ['exportSpine', 'function', { ui: '$id("bExport").click(); await until(() => window.lastDownload)', obj: 'await t.exportSpine()', read: 'await downloadedSkeleton()' }],
  ['applyAnimJSON', 'function'], ['applyRig', 'function'],
  ['addImageFiles', 'function', { ui: 'await choose("fImg", [pngFile("pied", 40, 20)])', obj: 'await t.addImageFiles([pngFile("pied", 40, 20)])' }],
  ['loadImageFromSrc', 'function'],
  ['contactSheet', 'function'], ['offscreen', 'function'], ['refreshAll', 'function'],
  ['fit', 'function', { pre: 'Object.assign(V, { zoom: 0.05, panX: 0, panY: 0 })', ui: '$id("bFit").click()', obj: 't.fit()', read: '[V.zoom, V.panX, V.panY]' }],
  ['setMode', 'function', { ui: '$id("mAnim").click()', obj: 't.setMode("anim")', read: '[V.mode, $id("hudMode").textContent]' }],
  ['togglePlay', 'function', { ui: '$id("bPlay").click()', obj: 't.togglePlay(true)', read: 'V.playing' }],
  ['skeletonDesc', 'function'], ['piecesDesc', 'function'], ['rigToCompact', 'function'],
];

// The key at 1 s of the forearm's row, picked with Shift then dragged to 1.5 s.
async function dragKey(page) {
  const box = await page.locator('#tl').boundingBox();
  const at = (t) => page.evaluate(([t, w]) => [tlX(t, w), RULER + tlRows().findIndex((r) => r.id === 'avant') * ROW + ROW / 2], [t, box.width]);
  const [x0, y] = await at(1), [x1] = await at(1.5);
  await page.keyboard.down('Shift');
  await page.mouse.click(box.x + x0, box.y + y);
  await page.keyboard.up('Shift');
  await page.mouse.move(box.x + x0, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x1, box.y + y);
  await page.mouse.up();
}

// Page helpers of the fixture: an arm of two bones whose pieces only touch at
// the elbow (the quality check finds fixes), opened as a project file would be.
function installFixture() {
  window.pngData = (w, h, col) => {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    const cx = cv.getContext('2d');
    cx.fillStyle = col;
    cx.fillRect(0, 1, w, h - 2);
    return cv.toDataURL('image/png');
  };
  window.pngFile = (name, w, h) => {
    const data = pngData(w, h, '#a05030'), bin = atob(data.split(',')[1]);
    return new File([Uint8Array.from(bin, (c) => c.charCodeAt(0))], name + '.png', { type: 'image/png' });
  };
  window.until = async (ok) => { for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 20)); };
  // What a click in the tree, a field, a box or a key of the inspector does.
  window.pick = (kind, id) => selectItem(kind, id);
  const labelled = (text) => [...document.querySelectorAll('#insp label')].find((l) => l.querySelector('span').textContent === text);
  window.setField = (label, value) => {
    const ctl = labelled(label).querySelector('input, select');
    ctl.value = String(value);
    ctl.dispatchEvent(new Event('change'));
  };
  window.tickBox = (name) => labelled(name).querySelector('input').click();
  window.button = (text) => [...document.querySelectorAll('#insp button')].find((b) => b.textContent === text);
  window.press = (key) => window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true }));
  window.clickQa = async () => {
    $id('bQa').click();
    await until(() => !$id('bQa').disabled);
  };
  window.fixFirst = async () => {
    const before = $id('qaList').firstChild;
    $id('qaList').querySelector('.qait button').click();
    await until(() => $id('qaList').firstChild !== before && !$id('bQa').disabled);
  };
  // The file dialog's answer, as the browser hands it to the page.
  window.choose = async (id, files, done) => {
    const n = S.slots.length, dt = new DataTransfer();
    files.forEach((f) => dt.items.add(f));
    $id(id).files = dt.files;
    $id(id).dispatchEvent(new Event('change'));
    await until(done || (() => S.slots.length > n));
  };
  const fileOf = (bytes, name, type) => new File([bytes], name, { type });
  window.psdFile = () => fileOf(Uint8Array.from(atob(PSD), (c) => c.charCodeAt(0)), 'perso.psd', 'image/vnd.adobe.photoshop');
  window.projectFile = () => fileOf(PROJECT, 'autre.json', 'application/json');
  const bone = (id, parent, x, y, length) => ({ id, name: id, parent, x, y, rotation: 0, scaleX: 1, scaleY: 1, length });
  const slot = (id, b, image) => ({ id, name: id, bone: b, attachment: image, atts: { [image]: { type: 'region', image, x: 50, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
  // The file a download link hands over; the skeleton of a Spine zip (its first
  // entry, stored) without its time-stamped hash.
  document.addEventListener('click', (e) => { if (e.target.download) window.lastDownload = e.target.href; }, true);
  window.downloadedSkeleton = async () => {
    if (!window.lastDownload) return null;
    const bytes = new Uint8Array(await (await fetch(window.lastDownload)).arrayBuffer()), v = new DataView(bytes.buffer);
    const at = 30 + v.getUint16(26, true) + v.getUint16(28, true);
    return new TextDecoder().decode(bytes.subarray(at, at + v.getUint32(18, true))).replace(/"hash":"[^"]*"/, '');
  };
  window.fixture = async () => {
    window.lastDownload = null;
    if (V.playing) togglePlay(false);
    setLang('fr');
    setMode('setup');
    QA.last = null;
    $id('qaList').replaceChildren();
    await loadProject({
      format: 'tarnwick', version: 1, uid: 30, ref: null,
      images: { p_bras: { src: pngData(100, 40, '#2050c0') }, p_avant: { src: pngData(100, 40, '#208080') } },
      S: {
        bones: [bone('root', null, 0, 0, 0), bone('bras', 'root', 0, 300, 100), bone('avant', 'bras', 100, 0, 100)],
        slots: [slot('s_bras', 'bras', 'p_bras'), slot('s_avant', 'avant', 'p_avant')],
        anims: [{ name: 'idle', duration: 2, bones: { avant: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 60 }, { t: 2, v: 0 }] } }, slots: {}, deform: {} }],
        cons: [],
      },
    });
  };
}

// Two layers of a PSD from an outside writer, and another project file.
const layer = (name, left, top, w, h, rgb) => ({ name, left, top, imageData: picture(w, h, () => [...rgb, 255]) });
const PSD = Buffer.from(agPSD({ width: 120, height: 80, children: [layer('corps', 10, 10, 40, 60, [200, 60, 40]), layer('tete', 60, 5, 30, 30, [40, 160, 60])] })).toString('base64');
const PROJECT = JSON.stringify({
  format: 'tarnwick', version: 1, uid: 40, ref: null, images: {},
  S: { bones: [{ id: 'root', name: 'root', parent: null }, { id: 'b1', name: 'jambe', parent: 'root', x: 0, y: 50, rotation: -90, length: 50 }], anims: [{ name: 'marche', duration: 1, bones: {}, slots: {}, deform: {} }] },
});

async function openScripted() {
  const page = await env.page({ storage: { tw_help_seen: '1' }, url: null });
  // a loaded machine may take longer than the default to open the editor
  await page.goto(env.baseURL + 'index.html', { timeout: 120000 });
  await page.waitForFunction(() => window.tarnwick && document.querySelector('#tree .it'));
  await page.evaluate(installFixture);
  await page.evaluate(([psd, project]) => { window.PSD = psd; window.PROJECT = project; }, [PSD, PROJECT]);
  return page;
}

// The project, and what the row reads besides, after `action` ran on a fresh fixture.
async function afterAction(page, action, read, pre) {
  const run = (code) => page.evaluate(`(async () => { const t = window.tarnwick; ${code}; })()`);
  await run('await fixture(); ' + (pre || ''));
  await (typeof action === 'function' ? action(page) : run(action));
  return page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => r()));
    return [JSON.stringify(saveProjectData()), ${read || 'null'}];
  })()`);
}

test('every member, in order, of its kind, is the function the interface runs', async () => {
  const page = await openScripted();
  const names = MEMBERS.map((m) => m[0]);
  assert.equal(names.length, 72);
  const seen = await page.evaluate(`(() => {
    const t = window.tarnwick, kind = (d) => (d.get ? (d.set ? 'getter' : 'getter without setter') : typeof d.value === 'function' ? 'function' : 'value');
    const same = { ${MEMBERS.map(([n, , row]) => `${n}: () => t.${n} === ${n}${row && row.is ? ' && t.' + n + ' === ' + row.is : ''}`).join(', ')} };
    return Object.keys(t).map((n) => [n, kind(Object.getOwnPropertyDescriptor(t, n)), same[n] ? same[n]() : 'unknown member']);
  })()`);
  assert.deepEqual(seen, MEMBERS.map(([n, kind]) => [n, kind, true]));
  for (const [name, , row] of MEMBERS.filter((m) => m[2])) {
    if (!row.ui) continue;
    const untouched = await afterAction(page, '', row.read, row.pre);
    const ui = await afterAction(page, row.ui, row.read, row.pre);
    const obj = await afterAction(page, row.obj, row.read, row.pre);
    assert.notDeepEqual(ui, untouched, name + ': the interface action changes something');
    assert.deepEqual(obj, ui, name + ': the object and the interface give the same project');
  }
  // the rows changed what they should: a constraint, a fixed rig, a new piece, English
  const [project, lang] = await afterAction(page, 't.addIKFor("avant"); await t.qaFixAll(t.qaRun()); t.setLang("en")', 'document.documentElement.lang');
  const S = JSON.parse(project).S;
  assert.deepEqual([S.cons.map((c) => c.type), S.slots.length > 2, lang], [['ik'], true, 'en']);
  assert.deepEqual(page.errors, []);
});

test('S: written then refreshAll shows that project, saved as the interface saves it; read live after undo and open', async () => {
  const page = await openScripted();
  const shown = await page.evaluate(async () => {
    const t = window.tarnwick;
    await t.loadImageFromSrc('tronc', pngData(60, 120, '#c33'));
    t.S = {
      bones: [{ id: 'root', name: 'root', parent: null }, { id: 'b7', name: 'cou', parent: 'root', x: 0, y: 120, length: 30 }],
      slots: [{ id: 's3', name: 'tronc', bone: 'root', attachment: 'tronc', atts: { tronc: { type: 'region', image: 'tronc', x: 0, y: 60 } } }],
      anims: [{ name: 'respire', duration: 1.5, bones: {}, slots: {}, deform: {} }],
    };
    const before = $id('tree').innerText.includes('cou');
    t.refreshAll();
    return { before, tree: $id('tree').innerText, anims: [...$id('animSel').options].map((o) => o.textContent) };
  });
  assert.equal(shown.before, false, 'no refresh of its own');
  assert.match(shown.tree, /cou/);
  assert.match(shown.tree, /tronc/);
  assert.deepEqual(shown.anims, ['respire']);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#bSave')]);
  const file = path.join(tmp, 'saved.json');
  await dl.saveAs(file);
  const data = await page.evaluate(() => {
    const t = window.tarnwick, d = t.saveProjectData();
    return { text: JSON.stringify(d), object: typeof d, live: d.S === t.S };
  });
  assert.deepEqual([data.text, data.object, data.live], [fs.readFileSync(file, 'utf8'), 'object', true]);

  const live = await page.evaluate(async () => {
    const t = window.tarnwick, published = t.S;
    t.addIKFor('b7');
    const withIK = t.S.cons.length;
    $id('bUndo').click();
    const afterUndo = [t.S.cons.length, t.S === S, t.S !== published];
    // "Ouvrir un projet" with a file chosen
    await choose('fProject', [projectFile()], () => S.anims[0].name === 'marche');
    return { withIK, afterUndo, afterOpen: [t.S === S, t.S.bones.map((b) => b.name)] };
  });
  assert.deepEqual(live, { withIK: 1, afterUndo: [0, true, true], afterOpen: [true, ['root', 'jambe']] });

  assert.deepEqual(page.errors, []);
});

test('published once, after the page script and before the quality panel and start-up', async () => {
  // What the page holds when the object is set on the window, and how often it is.
  const init = () => {
    let value;
    window.__published = [];
    Object.defineProperty(window, 'tarnwick', {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v;
        window.__published.push({ panel: !!document.getElementById('slotSec'), tree: document.querySelectorAll('#tree .it').length });
      },
    });
  };
  const page = await env.page({ storage: { tw_help_seen: '1' }, init });
  await page.waitForFunction(() => document.querySelector('#tree .it') && document.getElementById('slotSec'));
  assert.deepEqual(await page.evaluate(() => window.__published), [{ panel: false, tree: 0 }]);
  assert.deepEqual(page.errors, []);
});

// What an agent may get wrong: each slip throws an error naming the member and
// what it expected, and the project, the mode and the language stay as they were.
const SLIPS = [
  ['t.S = 5', /^TypeError: tarnwick\.S : un état de projet est attendu/],
  ['t.S = []', /^TypeError: tarnwick\.S : un état de projet est attendu/],
  ['t.S = { anims: [{ name: "x", duration: -1 }] }', /^RangeError: tarnwick\.S : durée de « x » hors de 0,1…600 s\.$/],
  ['t.setMode("edit")', /^TypeError: setMode : « setup » ou « anim » attendu$/],
  ['t.setLang("de")', /^TypeError: setLang : « fr » ou « en » attendu$/],
  ['t.reattachSlot("s_bras", "fantome")', /^TypeError: reattachSlot : os inconnu « fantome »$/],
  ['t.reattachSlot("s_rien", "bras")', /^TypeError: reattachSlot : pièce inconnue « s_rien »$/],
  ['t.createBoneWorld("os", "fantome", 0, 0, 10, 0)', /^TypeError: createBoneWorld : os parent inconnu « fantome »$/],
  ['t.createBoneWorld("os", "bras", 0, NaN, 10, 0)', /^TypeError: createBoneWorld : coordonnées/],
  ['t.keyOrderNow(["s_bras", "s_bras"])', /^TypeError: keyOrderNow : chaque id de pièce une fois/],
  ['t.keyColorNow(t.S.slots[0], [1, 0, 0])', /^TypeError: keyColorNow : couleur \[r, g, b, a\] de 0 à 1 attendue$/],
  ['t.keyColorNow(t.S.slots[0], [255, 0, 0, 1])', /^TypeError: keyColorNow : couleur \[r, g, b, a\] de 0 à 1 attendue$/],
  ['t.keyColorNow({ id: "s_bras" }, [1, 0, 0, 1])', /^TypeError: keyColorNow : une pièce de S\.slots est attendue$/],
  ['t.keyConNow(null, { mix: 1 })', /^TypeError: keyConNow : une contrainte de S\.cons est attendue$/],
  ['t.keyConNow(t.S.cons[0], { mix: "un" })', /^TypeError: keyConNow : valeurs attendues parmi mix, bend$/, 't.setMode("anim"); t.addIKFor("avant")'],
  ['t.solveIK(t.ikChain(t.S.bones[2]), [NaN, 0])', /^TypeError: solveIK : cible \[x, y\] finie attendue$/],
  ['t.contactSheet(0, 1e6)', /^TypeError: contactSheet : au plus 436 images$/],
  ['t.packAtlas(["p_bras", "absente"])', /^TypeError: packAtlas : image inconnue « absente »$/],
  ['await t.loadImageFromSrc(undefined, pngData(4, 4, "#000"))', /^TypeError: loadImageFromSrc : nom d’image attendu$/],
  ['await t.loadImageFromSrc("x", "https://example.invalid/x.png")', /^Error: Image illisible : x$/],
  ['await t.loadImageFromSrc("k".repeat(257), pngData(4, 4, "#000"))', /^TypeError: loadImageFromSrc : nom d’image de plus de 256 caractères$/],
  ['t.qaShow({})', /^TypeError: qaShow : un rapport de qaRun est attendu$/],
  ['t.applyIK(t.computePose(false, 0), null, { mix: 1 })', /^TypeError: applyIK : une pose, une contrainte et ses valeurs sont attendues$/],
  ['t.atlasText(null)', /^TypeError: atlasText : un atlas de packAtlas est attendu$/],
  ['t.drawFrame(null, 8, 8, { x0: 0, y0: 0, x1: 1, y1: 1 }, 0)', /^TypeError: drawFrame : un contexte 2D est attendu$/],
  ['t.drawFrame(document.createElement("canvas").getContext("2d"), 8, 8, null, 0)', /^TypeError: drawFrame : des bornes/],
  ['await t.importPSD(null)', /^TypeError: importPSD : un fichier est attendu$/],
  ['t.orderOffsets(null)', /^TypeError: orderOffsets : une liste d’ids de pièces est attendue$/],
];

test('a slip of the caller throws a clear error and changes nothing', async () => {
  const page = await openScripted();
  for (const [code, error, setup] of SLIPS) {
    const r = await page.evaluate(`(async () => {
      await fixture();
      const t = window.tarnwick;
      ${setup || ''};
      const state = () => [JSON.stringify(saveProjectData()), V.mode, I18N.lang, Object.keys(images).length];
      const before = state();
      let error = 'no error';
      try { ${code}; } catch (e) { error = e.constructor.name + ': ' + e.message; }
      return { error, same: JSON.stringify(state()) === JSON.stringify(before) || 'changed: ' + state()[0].slice(0, 400) };
    })()`);
    assert.match(r.error, error, code);
    assert.equal(r.same, true, code);
  }
  // a move of the selected keys by no number moves nothing
  const moved = await page.evaluate(async () => {
    await fixture();
    const t = window.tarnwick;
    t.setMode('anim');
    t.selectAllKeys();
    return [t.moveMulti(NaN), t.S.anims[0].bones.avant.rotate.map((k) => k.t)];
  });
  assert.deepEqual(moved, [false, [0, 1, 2]]);
  assert.deepEqual(page.errors, []);
});

// The page's poses for every sample time of the checker, fetched at once, served to
// sameWorlds as its synchronous reads; the skeleton is the one the zip holds.
async function pageReads(page, sk) {
  const reads = new Map([['buildSpine().sk', sk]]);
  for (const e of ['S.bones.map((b) => [b.id, b.name])', 'S.anims', SKIN_READ]) reads.set(e, await page.evaluate(e));
  const poses = [];
  reads.get('S.anims').forEach((A, ai) => sampleTimes(A).forEach((t) => poses.push(`computePose(true, ${t}, { anim: S.anims[${ai}] }).world`)));
  (await page.evaluate(`[${poses.join(',')}]`)).forEach((w, i) => reads.set(poses[i], w));
  return { $: (e) => { assert.ok(reads.has(e), e); return reads.get(e); } };
}

const pngSize = (dataURL) => {
  const b = Buffer.from(dataURL.replace(/^data:image\/png;base64,/, ''), 'base64');
  assert.equal(b.subarray(1, 4).toString(), 'PNG');
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

test('an agent builds, checks and exports a character through the object alone', async () => {
  const page = await openScripted();
  // Only window.tarnwick and what any page script has (canvases, files).
  const made = await page.evaluate(async () => {
    const t = window.tarnwick;
    const file = (name, w, h, col) => new Promise((resolve) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const cx = cv.getContext('2d');
      cx.fillStyle = col;
      cx.fillRect(2, 2, w - 4, h - 4);
      cv.toBlob((b) => resolve(new File([b], name + '.png', { type: 'image/png' })));
    });
    await t.addFiles([await file('torse', 80, 140, '#6a4'), await file('bras', 104, 36, '#46a'), await file('avant_bras', 104, 30, '#a64')]);
    const place = { torse: [0, 70], bras: [50, 120], avant_bras: [150, 120] };
    for (const s of t.S.slots) Object.assign(s.atts[s.attachment], { x: place[s.name][0], y: place[s.name][1] });
    t.applyRig({
      bones: [{ name: 'bras', x: 0, y: 120, tipX: 100, tipY: 120 }, { name: 'avant_bras', parent: 'bras', x: 100, y: 120, tipX: 200, tipY: 120 }],
      attach: { bras: 'bras', avant_bras: 'avant_bras' },
    });
    const arm = t.S.bones.find((b) => b.name === 'avant_bras');
    const ik = t.addIKFor(arm.id);
    const anim = t.applyAnimJSON({
      name: 'salut', duration: 1, loop: true,
      bones: { cible_avant_bras: { translate: [[0, 0, 0], [0.5, -30, 40], [1, 0, 0]] }, torse: { rotate: [[0, 0]] } },
    });
    // a key edited in place through S is what the next pose shows
    const target = t.S.bones.find((b) => b.name === 'cible_avant_bras');
    const posed = () => JSON.stringify(t.computePose(true, 0, { anim: t.S.anims[anim] }));
    const rest = posed();
    t.S.anims[anim].bones[target.id].translate[0].x = 30;
    const turned = posed();
    t.S.anims[anim].bones[target.id].translate[0].x = 0;
    const inPlace = [turned !== rest, posed() === rest];
    const first = t.qaRun();
    const text = t.qaToText(first);
    const fixed = await t.qaFixAll(first);
    const again = t.qaRun();
    t.qaShow(again);
    return {
      inPlace, rig: t.rigToCompact(), cons: t.S.cons.map((c) => [c.type, c.name]), ik: ik && ik.type, anim, anims: t.S.anims.map((a) => a.name),
      described: t.skeletonDesc(), text, fixed, errors: [first.errors, again.errors],
      sheet: t.qaSheet(anim, again.items, 8).toDataURL('image/png'),
      contact: t.contactSheet(anim, 4).toDataURL('image/png'),
      pose: t.qaPoseImage(again.items, 600).toDataURL('image/png'),
    };
  });
  assert.deepEqual(made.inPlace, [true, true], 'a key edited in place is posed');
  assert.deepEqual(made.cons, [['ik', 'ik_avant_bras']]);
  assert.equal(made.ik, 'ik');
  assert.deepEqual(made.anims, ['idle', 'salut']);
  assert.equal(made.anim, 1);
  assert.match(made.described, /avant_bras/);
  assert.doesNotMatch(made.text, /torse/, 'the torso hung on the root is attached to it');
  assert.ok(made.fixed >= 1, 'the pieces that only touch get fixes: ' + made.text);
  assert.ok(made.errors[1] < made.errors[0], String(made.errors));
  assert.deepEqual(pngSize(made.sheet), [4 * 320, 2 * 320]);
  assert.deepEqual(pngSize(made.contact), [1200, 300]);
  assert.deepEqual(pngSize(made.pose), [600, 600]);
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  for (const k of ['sheet', 'contact', 'pose']) fs.writeFileSync(path.join(ARTIFACTS, `scripting_${k}.png`), Buffer.from(made[k].split(',')[1], 'base64'));

  const [dl] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.tarnwick.exportSpine())]);
  const zip = path.join(tmp, dl.suggestedFilename());
  await dl.saveAs(zip);
  const out = path.join(tmp, 'spine');
  execFileSync('unzip', ['-q', '-o', zip, '-d', out]);
  const sk = JSON.parse(fs.readFileSync(path.join(out, 'skeleton.json'), 'utf8'));
  assert.deepEqual(Object.keys(sk.animations), ['idle', 'salut']);
  assert.deepEqual(sk.ik.map((c) => c.name), ['ik_avant_bras']);
  const atlas = fs.readFileSync(path.join(out, 'skeleton.atlas'), 'utf8');
  for (const s of sk.slots) if (s.attachment) assert.ok(atlas.includes('\n' + s.attachment + '\nbounds:'), s.attachment);
  assert.ok(sameWorlds(await pageReads(page, sk)) > 50);
  assert.deepEqual(page.errors, []);
});

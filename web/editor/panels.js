// Panels: the refresh contract, the hierarchy tree, the image library, the
// reference picture, the bone and piece inspector and its small builders.
// Every panel is rebuilt whole from S, V, images and ref; names from files and
// AI answers enter the page as text only.
'use strict';

var treeEl = null, libEl = null, inspEl = null;
var fistLbl = null;
var FIST_RE = /^perso_main_fermee/;
var NEUTRAL = { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 };

function panelEl(id) {
  return typeof document !== 'undefined' ? document.getElementById(id) : null;
}

function call(name, ...args) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

// ---- refresh contract

function refreshAll() {
  ensureModel();
  refreshPanels();
  call('refreshAnimSel');
  try { updFistBtn(); } catch (e) { /* the hand button is optional */ }
  req();
}

function refreshPanels(light) {
  if (!light) {
    refreshTree();
    refreshLib();
    call('refreshCon');
  }
  refreshInsp();
  call('refreshTLbar');
}

// ---- builders

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}

// A user's name: shown as typed, never translated.
function nameEl(tag, cls, text) {
  const e = el(tag, cls, text);
  e.setAttribute('translate', 'no');
  return e;
}

// The number typed in a field, or null when it is empty or unreadable.
function readNumber(text) {
  const t = String(text == null ? '' : text).trim().replace(',', '.');
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// An unreadable number changes nothing: the field shows its value again.
function field(label, value, onchange, opts) {
  opts = opts || {};
  const box = el('label', 'f');
  box.appendChild(el('span', null, label));
  let ctl;
  if (opts.select) {
    ctl = document.createElement('select');
    for (const [v, text] of opts.select) {
      const o = el('option', null, text);
      o.value = v;
      if (v === value) o.selected = true;
      if (opts.names && v !== '') o.setAttribute('translate', 'no');
      ctl.appendChild(o);
    }
  } else {
    ctl = document.createElement('input');
    ctl.type = opts.type || 'number';
    if (ctl.type === 'number') ctl.step = opts.step || '0.1';
    ctl.value = value == null ? '' : String(value);
  }
  ctl.addEventListener('change', () => {
    if (ctl.tagName === 'INPUT' && ctl.type === 'number') {
      const n = readNumber(ctl.value);
      if (n === null) { ctl.value = value == null ? '' : String(value); return; }
      onchange(n);
      return;
    }
    onchange(ctl.value);
  });
  box.appendChild(ctl);
  (opts.into || inspEl).appendChild(box);
  return box;
}

function btn(text, fn, cls) {
  const b = el('button', 'btn small' + (cls ? ' ' + cls : ''), text);
  b.type = 'button';
  b.addEventListener('click', fn);
  return b;
}

function h3(text) {
  return el('h3', null, text);
}

function line(text) {
  const p = el('p', 'note', text);
  inspEl.appendChild(p);
  return p;
}

function grid() {
  const g = el('div', 'grid2');
  inspEl.appendChild(g);
  return g;
}

// One undo step, the change, a full refresh.
function edit(fn) {
  pushUndo();
  fn();
  refreshAll();
}

// ---- hierarchy tree

function treeRow(kind, id, name, depth) {
  const row = el('div', 'it');
  if (V.sel && V.sel.kind === kind && V.sel.id === id) row.classList.add('sel');
  row.style.paddingLeft = 6 + 12 * depth + 'px';
  row.appendChild(el('span', 'ic ' + (kind === 'bone' ? 'bone' : 'slot')));
  row.appendChild(nameEl('span', null, name));
  row.addEventListener('click', () => selectItem(kind, id));
  treeEl.appendChild(row);
}

function refreshTree() {
  treeEl = treeEl || panelEl('tree');
  if (!treeEl) return;
  treeEl.replaceChildren();
  const seen = new Set();
  const walk = (b, depth) => {
    if (seen.has(b.id)) return;
    seen.add(b.id);
    treeRow('bone', b.id, b.name, depth);
    for (let i = S.slots.length - 1; i >= 0; i--) {
      const s = S.slots[i];
      if (s.bone === b.id) treeRow('slot', s.id, s.name, depth + 1);
    }
    for (const c of S.bones) if (c.parent === b.id) walk(c, depth + 1);
  };
  const root = S.bones.find((b) => b.parent == null);
  if (root) walk(root, 0);
}

// ---- image library

function refreshLib() {
  libEl = libEl || panelEl('lib');
  if (!libEl) return;
  libEl.replaceChildren();
  const keys = Object.keys(images);
  for (const key of keys) {
    const b = el('button', 'th');
    b.type = 'button';
    b.title = key;
    b.setAttribute('translate', 'no');
    const img = document.createElement('img');
    img.alt = '';
    img.src = images[key].src;
    b.appendChild(img);
    b.appendChild(el('span', null, key));
    b.addEventListener('click', () => libClick(key));
    libEl.appendChild(b);
  }
  const hint = panelEl('libHint');
  if (hint) hint.hidden = keys.length > 0;
}

function placementOf(att) {
  const p = att && att.type === 'region' ? att : att && att.region ? att.region : NEUTRAL;
  return { x: p.x ?? 0, y: p.y ?? 0, rotation: p.rotation ?? 0, scaleX: p.scaleX ?? 1, scaleY: p.scaleY ?? 1 };
}

function libClick(key) {
  const s = selectedSlot();
  const vis = s && s.attachment != null && own(s.atts, s.attachment) ? s.attachment : null;
  if (s && V.skin > 0 && vis) {
    const skin = S.skins[V.skin];
    pushUndo();
    const per = own(skin.atts, s.id) || (skin.atts[s.id] = dict());
    per[vis] = Object.assign({ type: 'region', image: key }, placementOf(s.atts[vis]));
    refreshAll();
    toast('« ' + vis + ' » remplacée par « ' + key + ' » dans la skin « ' + skin.name + ' ».');
    return;
  }
  if (s && !own(s.atts, key)) {
    pushUndo();
    s.atts[key] = Object.assign({ type: 'region', image: key }, placementOf(vis ? s.atts[vis] : null));
    refreshAll();
    toast('« ' + key + ' » ajoutée comme variante de « ' + s.name + ' ».');
    return;
  }
  toast(s ? 'Cette image est déjà une variante de la pièce.'
    : "Sélectionne une pièce puis clique une image pour l'ajouter comme variante (ex. yeux fermés).");
}

// ---- inspector

function refreshInsp() {
  inspEl = inspEl || panelEl('insp');
  if (!inspEl) return;
  inspEl.replaceChildren();
  const sel = V.sel;
  if (!sel) {
    inspEl.appendChild(h3('Propriétés'));
    line(S.slots.length ? 'Sélectionne une pièce ou un os sur la scène ou dans la hiérarchie.'
      : 'Commence par ajouter les PNG de ton personnage (glisser-déposer sur la scène).');
    return;
  }
  if (sel.kind === 'bone') { const b = boneById(sel.id); if (b) inspBone(b); return; }
  if (sel.kind === 'slot') { const s = slotById(sel.id); if (s) inspSlot(s); return; }
  if (sel.kind === 'con') { const c = conById(sel.id); if (c) call('inspCon', c); return; }
  if (sel.kind === 'evdef') { call('inspEvDef', sel.id); return; }
  if (sel.kind === 'event') { call('inspEvKey', V.keySel && V.keySel.t != null ? V.keySel.t : V.time); return; }
  if (sel.kind === 'order') {
    inspEl.appendChild(h3(T("Ordre d'affichage")));
    line('En mode Animation, « Devant / Derrière » pose une clé d\'ordre d\'affichage à la tête de lecture.');
  }
}

// An emptied name keeps the old one; a name taken by another item gets "_2", "_3"…
function nameField(item, list) {
  field('Nom', item.name, (v) => {
    const t = String(v).trim();
    if (!t || t === item.name) { refreshInsp(); return; }
    edit(() => { item.name = uniqueName(t, list.filter((x) => x !== item)); });
  }, { type: 'text' });
}

function numGrid(rows) {
  const g = grid();
  for (const [label, value, set, step] of rows) field(label, value, (v) => edit(() => set(v)), { step, into: g });
}

function inspBone(b) {
  inspEl.appendChild(h3('Os'));
  nameField(b, S.bones);
  if (b.parent != null) {
    const opts = S.bones.filter((x) => x.id !== b.id && !isDesc(x.id, b.id)).map((x) => [x.id, x.name]);
    field('Parent', b.parent, (id) => {
      if (id === b.id || isDesc(id, b.id) || !boneById(id)) { toast('Parent impossible (boucle).'); refreshPanels(); return; }
      edit(() => reparentBone(b.id, id));
    }, { select: opts, names: true });
  }
  if (V.mode === 'anim') inspBoneAnim(b);
  else inspBoneSetup(b);
  if (b.parent == null) return;
  const acts = el('div', 'row wrap');
  if (typeof addIKFor === 'function') acts.appendChild(btn('Contrainte IK', () => addIKFor(b.id)));
  if (typeof addPhysicsFor === 'function') acts.appendChild(btn('Physique (rebond)', () => addPhysicsFor(b.id)));
  if (acts.childNodes.length) inspEl.appendChild(acts);
}

function inspBoneSetup(b) {
  numGrid([
    ['X', r2(b.x), (v) => { b.x = v; }],
    ['Y', r2(b.y), (v) => { b.y = v; }],
    ['Rotation', r2(b.rotation), (v) => { b.rotation = v; }],
    ['Longueur', r2(b.length), (v) => { b.length = Math.max(0, v); }],
    ['Échelle X', r3(b.scaleX), (v) => { b.scaleX = v; }, '0.01'],
    ['Échelle Y', r3(b.scaleY), (v) => { b.scaleY = v; }, '0.01'],
  ]);
  const names = S.slots.filter((s) => s.bone === b.id).map((s) => s.name);
  line(names.length ? 'Pièces : ' + names.join(', ') : 'Aucune pièce rattachée.');
}

function inspBoneAnim(b) {
  const o = sampleBone(curAnim(), b.id, V.time);
  numGrid([
    ['Rotation +', r2(o.r), (v) => setBoneOffsetAt(b.id, { r: v })],
    ['Décal. X', r2(o.x), (v) => setBoneOffsetAt(b.id, { x: v, y: o.y })],
    ['Décal. Y', r2(o.y), (v) => setBoneOffsetAt(b.id, { x: o.x, y: v })],
    ['Échelle ×', r3(o.sx), (v) => setBoneOffsetAt(b.id, { sx: v, sy: v }), '0.01'],
  ]);
  line('Valeurs ajoutées à la pose de base, à ' + V.time.toFixed(2) + ' s. Changer une valeur pose une clé.');
}

function attKey(s, name) {
  edit(() => {
    const A = curAnim();
    setKey(A.slots[s.id] || (A.slots[s.id] = []), V.time, { name }, 'stepped');
  });
}

function inspSlot(s) {
  inspEl.appendChild(h3('Pièce'));
  nameField(s, S.slots);
  field('Os', s.bone, (id) => edit(() => reattachSlot(s.id, id)), { select: S.bones.map((b) => [b.id, b.name]), names: true });
  call('inspSlotFx', s);
  call('inspFal', s);
  const names = Object.keys(s.atts);
  const opts = [['', '(aucune)']].concat(names.map((n) => [n, n]));
  const anim = V.mode === 'anim';
  const shown = anim ? sampleAtt(curAnim(), s, V.time) : s.attachment;
  if (anim) {
    field('Image à ' + V.time.toFixed(2) + 's', shown == null ? '' : shown, (v) => attKey(s, v || null), { select: opts, names: true });
  } else {
    field('Visible', shown == null ? '' : shown, (v) => edit(() => { s.attachment = v || null; }), { select: opts, names: true });
  }
  line('Variantes : ' + names.join(', ') + '. Pour en ajouter, clique une image dans la bibliothèque.');
  if (names.length > 1) {
    const acts = el('div', 'row wrap');
    for (const n of names) {
      if (n === s.attachment) continue;
      acts.appendChild(btn('Retirer ' + n, () => edit(() => { delete s.atts[n]; })));
    }
    inspEl.appendChild(acts);
  }
  const att = shown == null ? null : attOf(s, shown);
  if (!att) return;
  if (att.type === 'path' || att.type === 'clipping') { call('inspSpecial', s, shown, att); return; }
  if (att.type === 'region' && !anim) {
    numGrid([
      ['X', r2(att.x), (v) => { att.x = v; }],
      ['Y', r2(att.y), (v) => { att.y = v; }],
      ['Rotation', r2(att.rotation), (v) => { att.rotation = v; }],
      ['Échelle', r3(att.scaleX), (v) => { att.scaleX = v; att.scaleY = v; }, '0.01'],
    ]);
  }
  if (att.type === 'region' && !anim && S.bones.length > 1) inspCut(s, shown);
  inspEl.appendChild(h3('Pièce souple (maillage)'));
  if (att.type === 'region') inspToMesh(s, shown);
  if (att.type !== 'mesh') return;
  inspMesh(s, shown, att);
  call('inspWeights', s, att);
}

// The number a field without an action of its own holds now, or d.
function fieldNumber(box, d) {
  return readNumber(box.querySelector('input').value) || d;
}

// The mesh and cutting controls show once the tools they run are loaded.
function inspCut(s, name) {
  if (typeof cutSlotByBones !== 'function') return;
  inspEl.appendChild(h3('Découper selon les os'));
  line("Pour un personnage dessiné d'un seul bloc : place les os dessus, puis découpe. Chaque partie va à l'os le plus proche, avec un chevauchement aux articulations.");
  const margin = field('Chevauch.', 12, () => {}, { step: '1' });
  inspEl.appendChild(btn('Découper cette image', () => {
    toast('Découpage en cours…');
    Promise.resolve()
      .then(() => cutSlotByBones(s, name, fieldNumber(margin, 12)))
      .then((n) => toast(n + ' pièces créées et rattachées à leurs os.'), (e) => toast(e && e.message ? e.message : String(e)));
  }, 'primary'));
}

function inspToMesh(s, name) {
  if (typeof makeMesh === 'function') {
    const g = grid();
    const cols = field('Colonnes', 3, () => {}, { step: '1', into: g });
    const rows = field('Lignes', 4, () => {}, { step: '1', into: g });
    inspEl.appendChild(btn('Convertir en maillage', () => {
      edit(() => makeMesh(s, name, fieldNumber(cols, 3), fieldNumber(rows, 4)));
      toast("Maillage créé. Lie-le aux os pour qu'il se plie.");
    }));
  }
  line('Un maillage permet à la pièce de se plier (queue, torse qui respire).');
}

function inspMesh(s, name, att) {
  const bound = weightBones(att);
  const names = [...bound].map((id) => boneById(id)).filter(Boolean).map((b) => b.name);
  line(att.cols + '×' + att.rows + ' cases, ' + (att.uvs || []).length / 2 + ' points. ' +
    (att.weights ? 'Lié à : ' + names.join(', ') : "Non lié (déformable avec l'outil D)."));
  if (V.mode !== 'setup') return;
  const acts = el('div', 'row wrap');
  if (typeof bindMesh === 'function') {
    const list = el('div', 'tree bindList');
    const ticks = S.bones.map((b) => {
      const row = el('label', 'it');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = bound.has(b.id);
      row.appendChild(box);
      row.appendChild(nameEl('span', null, b.name));
      list.appendChild(row);
      return [b.id, box];
    });
    inspEl.appendChild(list);
    acts.appendChild(btn('Lier aux os cochés', () => {
      const ids = ticks.filter(([, box]) => box.checked).map(([id]) => id);
      if (!ids.length) { toast('Coche au moins un os.'); return; }
      edit(() => {
        if (att.weights) unbindMesh(s, name);
        bindMesh(s, name, ids);
      });
      toast('Maillage lié : il suit maintenant les os.');
    }, 'primary'));
  }
  if (att.weights) acts.appendChild(btn('Délier', () => edit(() => unbindMesh(s, name))));
  if (typeof meshToRegion === 'function') {
    acts.appendChild(btn('Revenir en image', () => edit(() => {
      meshToRegion(s, name);
      for (const a of S.anims) { const per = own(a.deform, s.id); if (per) delete per[name]; }
    })));
  }
  if (acts.childNodes.length) inspEl.appendChild(acts);
}

// ---- hierarchy buttons

function addBoneChild() {
  const sel = V.sel;
  const selSlot = selectedSlot();
  const parent = (sel && sel.kind === 'bone' && boneById(sel.id)) || (selSlot && boneById(selSlot.bone)) || boneById('root') || S.bones[0];
  pushUndo();
  const W = computePose(false, 0).world[parent.id] || M.I;
  const tip = boneTipWorld(W, parent.length);
  const dir = parent.length > 0 ? [W[0], W[1]] : [0, 1];
  const b = createBoneWorld('os', parent.id, tip[0], tip[1], tip[0] + 60 * dir[0], tip[1] + 60 * dir[1]);
  V.sel = { kind: 'bone', id: b.id };
  refreshAll();
}

function dropSlotTracks(id) {
  for (const a of S.anims) {
    delete a.slots[id];
    delete a.deform[id];
  }
}

function delSel() {
  const sel = V.sel;
  if (!sel) return;
  if (sel.kind === 'bone') {
    const b = boneById(sel.id);
    if (b && b.parent == null) { toast("L'os racine ne peut pas être supprimé."); return; }
    pushUndo();
    if (b) deleteBone(b.id);
  } else if (sel.kind === 'slot') {
    pushUndo();
    S.slots = S.slots.filter((s) => s.id !== sel.id);
    dropSlotTracks(sel.id);
  }
  V.sel = null;
  refreshAll();
}

// The draw order at the playhead: the animated one, then the pieces it misses.
function orderNow() {
  return slotOrder(computePose(true, V.time)).map((s) => s.id);
}

function moveOrder(d) {
  const s = selectedSlot();
  if (!s) { toast('Sélectionne une pièce.'); return; }
  if (V.mode === 'anim') {
    const ids = orderNow();
    const i = ids.indexOf(s.id), j = i + d;
    if (i < 0 || j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j], ids[i]];
    edit(() => keyOrderNow(ids));
    return;
  }
  const i = S.slots.indexOf(s), j = i + d;
  if (j < 0 || j >= S.slots.length) return;
  edit(() => { [S.slots[i], S.slots[j]] = [S.slots[j], S.slots[i]]; });
}

// ---- hand button

function fistState() {
  const s = S.slots.find((x) => Object.keys(x.atts || {}).some((n) => FIST_RE.test(n)));
  if (!s) return null;
  const names = Object.keys(s.atts);
  const now = V.mode === 'anim' ? sampleAtt(curAnim(), s, V.time) : s.attachment;
  return {
    s, closed: now != null && FIST_RE.test(now),
    open: names.find((n) => !FIST_RE.test(n)), fist: names.find((n) => FIST_RE.test(n)),
  };
}

function updFistBtn() {
  const b = panelEl('bFist');
  if (!b) return;
  const st = fistState();
  b.hidden = !st;
  if (!st) return;
  const label = st.closed ? LG('✋ Ouvrir la main', '✋ Open the hand') : LG('✊ Fermer la main', '✊ Close the hand');
  if (label !== fistLbl) { b.textContent = label; fistLbl = label; }
  const tip = V.mode === 'anim'
    ? LG('Change la main au temps choisi sur la ligne du temps', 'Changes the hand at the chosen time on the timeline')
    : LG('Montre la main ouverte ou le poing', 'Shows the open hand or the fist');
  if (b.title !== tip) b.title = tip;
}

function toggleFist() {
  const st = fistState();
  if (!st || !st.open) return;
  const name = st.closed ? st.open : st.fist;
  pushUndo();
  if (V.mode === 'anim') {
    const A = curAnim();
    setKey(A.slots[st.s.id] || (A.slots[st.s.id] = []), V.time, { name }, 'stepped');
    const t = V.time.toFixed(2);
    toast(st.closed ? LG('Main ouverte à ' + t + ' s.', 'Hand opened at ' + t + ' s.') : LG('Poing fermé à ' + t + ' s.', 'Fist closed at ' + t + ' s.'));
  } else {
    st.s.attachment = name;
  }
  refreshAll();
}

// ---- images and reference picture

function addChosenFiles(files) {
  const add = typeof addFiles === 'function' ? addFiles : addImageFiles;
  return Promise.resolve().then(() => add(files)).catch((e) => toast(e && e.message ? e.message : String(e)));
}

function refScaleValue() {
  const n = readNumber(panelEl('refScale').value);
  return n ? n : 1;
}

async function chooseRef(file) {
  if (!file) return;
  try {
    const src = await fileToDataURL(file);
    const im = await decodeImage('ref', src);
    ref = { src, img: im.img, w: im.w, h: im.h, opacity: Number(panelEl('refOp').value), scale: refScaleValue(), x: 0, y: 0 };
    fit();
  } catch (e) { /* a picture that cannot be decoded changes nothing */ }
}

function onFiles(id, fn) {
  panelEl(id).addEventListener('change', (e) => {
    const files = Array.from(e.target.files || []);
    e.target.value = '';
    fn(files);
  });
}

function bindPanels() {
  const click = (id, fn) => panelEl(id).addEventListener('click', fn);
  click('bAddBone', addBoneChild);
  click('bDel', delSel);
  click('bFwd', () => moveOrder(1));
  click('bBack', () => moveOrder(-1));
  click('bFist', toggleFist);
  click('bAddImg', () => panelEl('fImg').click());
  onFiles('fImg', addChosenFiles);
  click('bRef', () => panelEl('fRef').click());
  onFiles('fRef', (files) => chooseRef(files[0]));
  click('bRefDel', () => { ref = null; req(); });
  panelEl('refOp').addEventListener('input', (e) => { if (ref) { ref.opacity = Number(e.target.value); req(); } });
  panelEl('refScale').addEventListener('change', () => { if (ref) { ref.scale = refScaleValue(); req(); } });
}

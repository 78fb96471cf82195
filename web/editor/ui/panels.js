// Panels: the refresh contract and the small builders the panels share.
// Every panel is rebuilt whole from S, V, images and ref; names from files and
// AI answers enter the page as text only.
'use strict';

var FIST_RE = /^perso_main_fermee/;

// ---- refresh contract

function refreshAll() {
  modelChanged();   // whatever changed the model, the pose reads it afresh
  ensureModel();
  refreshPanels();
  refreshAnimSel();
  panelsOwed = 0;
  updFistBtn();
  req();
}

function refreshPanels(light) {
  if (panelsOwed <= (light ? OWE_LIGHT : OWE_PANELS)) panelsOwed = 0;
  if (!light) {
    refreshTree();
    refreshLib();
  }
  refreshInsp();
  refreshTLbar();
  runHooks(PANEL_REFRESHERS, !!light);
}

// What the panels owe changes of the view and drags: paid once, after the next
// stage frame, however many came, unless a refresh of as much pays it first.
const OWE_LIGHT = 1, OWE_PANELS = 2, OWE_ANIM = 3;
const VIEW_OWES = { time: OWE_LIGHT, sel: OWE_PANELS, anim: OWE_ANIM };
let panelsOwed = 0;

function refreshSoon(owed) {
  panelsOwed = Math.max(panelsOwed, owed);
  req();
}

function payPanels() {
  const owed = panelsOwed;
  panelsOwed = 0;
  if (owed) refreshPanels(owed === OWE_LIGHT);
  if (owed === OWE_ANIM) refreshAnimSel();
}

// While playing, the frame loop shows the playhead itself.
ON_VIEW.push((what) => { if (what !== 'time' || !V.playing) refreshSoon(VIEW_OWES[what]); });
AFTER_FRAME.push(payPanels);

// ---- builders

// A long list (past a few screens of rows) builds its rows a block at a time, as each
// block comes in sight; until then a block is an empty box as high as its rows: an
// opened file of 2000 bones would build, style and lay out 6000 elements at once, and
// again at each selection. The blocks in sight when the list is built again are built
// at once, and so is the first one, so the list never shows empty where it is seen.
// `rows` are functions that each add one row to the element they are given.
var LIST_ROWS_LAID = 300;
var LIST_BLOCK = 100;
var LIST_GAP_PX = 1;        // the lists' gap between rows (.tree, .tree > .rows)
var longLists = new WeakMap();

function fillList(list, rows) {
  const old = longLists.get(list);
  if (old) old.io.disconnect();
  list.replaceChildren();
  if (rows.length <= LIST_ROWS_LAID || typeof IntersectionObserver !== 'function') {
    longLists.delete(list);
    for (const add of rows) add(list);
    return;
  }
  const L = { rows, boxes: [], inSight: old ? old.inSight : new Set([0]), pitch: old ? old.pitch : 23, measured: !!(old && old.measured) };
  L.io = new IntersectionObserver((entries) => blocksInSight(L, entries), { rootMargin: '200px 0px' });
  longLists.set(list, L);
  for (let i = 0; i * LIST_BLOCK < rows.length; i++) {
    const box = el('div', 'rows');
    box.dataset.block = String(i);
    L.boxes.push(box);
    list.appendChild(box);
    if (L.inSight.has(i)) buildBlock(L, i);
    else box.style.height = blockHeight(L, i) + 'px';
    L.io.observe(box);
  }
}

function blockRows(L, i) {
  return Math.min(LIST_BLOCK, L.rows.length - i * LIST_BLOCK);
}

function blockHeight(L, i) {
  return blockRows(L, i) * L.pitch - LIST_GAP_PX;
}

function buildBlock(L, i) {
  const box = L.boxes[i];
  if (box.dataset.built) return;
  box.dataset.built = '1';
  box.style.height = '';
  for (let r = i * LIST_BLOCK, end = r + blockRows(L, i); r < end; r++) L.rows[r](box);
}

// Called once the page is laid out, before any block is built here (so reading a
// size costs no layout).
function blocksInSight(L, entries) {
  if (!L.measured) measurePitch(L);
  for (const e of entries) {
    const i = Number(e.target.dataset.block);
    if (!e.isIntersecting) { L.inSight.delete(i); continue; }
    L.inSight.add(i);
    buildBlock(L, i);
  }
}

// A full block built tells the rows' true pitch, once; the boxes not built yet take it.
function measurePitch(L) {
  const full = L.boxes.find((b, i) => b.dataset.built && blockRows(L, i) === LIST_BLOCK);
  const pitch = full ? (full.getBoundingClientRect().height + LIST_GAP_PX) / LIST_BLOCK : 0;
  if (!(pitch > 0)) return;
  L.measured = true;
  if (Math.abs(pitch - L.pitch) < 0.01) return;
  L.pitch = pitch;
  L.boxes.forEach((b, i) => { if (!b.dataset.built) b.style.height = blockHeight(L, i) + 'px'; });
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}

// A user's text (a prompt, a description): shown whole as typed, never translated.
function userTextEl(tag, cls, text) {
  const e = el(tag, cls, text);
  e.setAttribute('translate', 'no');
  return e;
}

// A user's name: never translated, and cut where shown (the whole in its tooltip).
function nameEl(tag, cls, text) {
  const e = userTextEl(tag, cls, shownName(text));
  if (String(text).length > NAME_SHOWN) e.title = shownName(text, NAME_MAX);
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
// A select of `choices` ([value, text] pairs), `value` chosen. A long one (2000 bones)
// holds only the chosen entry until it is opened or reached by the keyboard: laying out
// a select measures every entry's text, at each rebuild of its panel.
function choiceList(choices, value, names) {
  const ctl = document.createElement('select');
  const add = (list) => {
    for (const [v, text] of list) {
      const o = el('option', null, names ? shownName(text) : text);
      o.value = v;
      if (v === value) o.selected = true;
      if (names && v !== '') o.setAttribute('translate', 'no');
      ctl.appendChild(o);
    }
  };
  if (choices.length <= LIST_ROWS_LAID) {
    add(choices);
    return ctl;
  }
  const chosen = choices.filter(([v]) => v === value);
  add(chosen.length ? chosen : choices.slice(0, 1));
  let whole = false;
  const fill = () => {
    if (whole) return;
    whole = true;
    ctl.replaceChildren();
    add(choices);
  };
  for (const type of ['mousedown', 'focus', 'keydown']) ctl.addEventListener(type, fill);
  return ctl;
}

function field(label, value, onchange, opts) {
  opts = opts || {};
  const box = el('label', 'f');
  box.appendChild(el('span', null, label));
  let ctl;
  if (opts.select) {
    ctl = choiceList(opts.select, value, opts.names);
  } else {
    ctl = document.createElement('input');
    ctl.type = opts.type || 'number';
    if (ctl.type === 'number') ctl.step = opts.step || '0.1';
    // A name field takes no more than a project keeps.
    if (opts.name) ctl.maxLength = NAME_MAX;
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

// A button that opens a file chooser.
COMMANDS.chooseFile = { buttons: [['bAddImg', 'fImg'], ['bRef', 'fRef'], ['bOpen', 'fProject']], run: (id) => $id(id).click() };

// An inspector edit: one undo step, the change, a full refresh.
COMMANDS.edit = { undo: true, refresh: 'all', run: (fn) => fn() };

function edit(fn) { return runCommand('edit', fn); }

function onFiles(id, fn) {
  $id(id).addEventListener('change', (e) => {
    const files = Array.from(e.target.files || []);
    e.target.value = '';
    fn(files);
  });
}

function bindPanels() {
  onFiles('fImg', addChosenFiles);
  onFiles('fRef', (files) => chooseRef(files[0]));
  $id('refOp').addEventListener('input', (e) => { if (ref) { ref.opacity = Number(e.target.value); req(); watchUnsaved(); } });
  $id('refScale').addEventListener('change', () => { if (ref) { ref.scale = refScaleValue(); req(); watchUnsaved(); } });
}

// A state written through the scripting object waits for its caller's refreshAll.
ON_REPLACE.push((how) => { if (how.reason !== 'script') refreshAll(); });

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

// Past a few screens of rows, a list's rows out of sight skip layout (and innerText):
// an opened file of 2000 bones or 1000 events would lay out every row at once.
var LIST_ROWS_LAID = 300;
function markLongList(list) {
  list.classList.toggle('many', list.childElementCount > LIST_ROWS_LAID);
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
function field(label, value, onchange, opts) {
  opts = opts || {};
  const box = el('label', 'f');
  box.appendChild(el('span', null, label));
  let ctl;
  if (opts.select) {
    ctl = document.createElement('select');
    for (const [v, text] of opts.select) {
      const o = el('option', null, opts.names ? shownName(text) : text);
      o.value = v;
      if (v === value) o.selected = true;
      if (opts.names && v !== '') o.setAttribute('translate', 'no');
      ctl.appendChild(o);
    }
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
  $id('refOp').addEventListener('input', (e) => { if (ref) { ref.opacity = Number(e.target.value); req(); } });
  $id('refScale').addEventListener('change', () => { if (ref) { ref.scale = refScaleValue(); req(); } });
}

// A state written through the scripting object waits for its caller's refreshAll.
ON_REPLACE.push((how) => { if (how.reason !== 'script') refreshAll(); });

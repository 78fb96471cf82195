// The sound page's key dialog and its start: chips, pack list, tabs, buttons.
'use strict';

// The key dialog is modal (the page behind is inert); Escape and a click beside its
// card close it as "Fermer" does, and the focus goes back to the button that opened it.
let keyOpener = null;

function openKey() {
  const d = $('keyModal');
  if (d.open) return;
  keyOpener = document.activeElement;
  d.hidden = false;
  d.showModal();
  $('keyIn').focus();
}

// A key never stays in the field once the dialog is done with.
function closeKey() {
  const d = $('keyModal');
  $('keyIn').value = '';
  if (d.open) d.close();
  d.hidden = true;
  if (keyOpener && keyOpener.isConnected) keyOpener.focus();
  keyOpener = null;
}

// Tab past the last control comes back to the first, where the browser would move on
// to its own bar.
function keyDialogTab(e) {
  const all = [...$('keyModal').querySelectorAll('button, input')];
  const at = all.indexOf(document.activeElement);
  const next = e.shiftKey ? (at <= 0 ? all.at(-1) : null) : (at < 0 || at === all.length - 1 ? all[0] : null);
  if (!next) return;
  e.preventDefault();
  next.focus();
}

function wireKeyDialog() {
  const d = $('keyModal');
  let fromBackdrop = false;
  d.addEventListener('keydown', (e) => { if (e.key === 'Tab') keyDialogTab(e); });
  d.addEventListener('cancel', (e) => { e.preventDefault(); closeKey(); });
  d.addEventListener('pointerdown', (e) => { fromBackdrop = e.target === d; });
  d.addEventListener('click', (e) => { if (fromBackdrop && e.target === d) closeKey(); });
}

async function saveKey() {
  try {
    await api('/api/key', { key: $('keyIn').value });
    closeKey();
    checkEngine();
    toast(T('clé fal.ai prête'));
  } catch (e) {
    toast(errText(e));
  }
}

// ---- start

function chips(id, words) {
  const row = $(id);
  for (const w of words) {
    const c = el('button', 'chip', w);
    c.type = 'button';
    c.dataset.w = w;
    c.addEventListener('click', () => c.classList.toggle('on'));
    row.append(c);
  }
}

function buildPack() {
  const list = $('pack');
  PACK.forEach((p, i) => {
    const line = el('label');
    const cb = el('input');
    cb.type = 'checkbox';
    cb.id = 'pk' + i;
    cb.checked = true;
    cb.addEventListener('change', updCost);
    p.el = el('b');
    const text = el('span');
    text.append(p.el, el('small', null, p.prompt + ' · ' + p.dur + ' s'));
    line.append(cb, text);
    list.append(line);
  });
}

function setPack(on) {
  PACK.forEach((p, i) => { $('pk' + i).checked = on; });
  updCost();
}

function showTab(tab) {
  document.querySelectorAll('#tabs [data-tab]').forEach((b) => b.classList.toggle('on', b.dataset.tab === tab));
  for (const t of ['sfx', 'music', 'pack']) $('t_' + t).hidden = t !== tab;
  updCost();
}

function wire() {
  $('style').addEventListener('input', () => lsSet('gs_style', $('style').value));
  document.querySelectorAll('#tabs [data-tab]').forEach((b) => b.addEventListener('click', () => showTab(b.dataset.tab)));
  document.querySelectorAll('#lang [data-l]').forEach((b) => b.addEventListener('click', () => setLang(b.dataset.l)));
  for (const id of ['sfxDur', 'musDur', 'musEngine', 'packListen']) $(id).addEventListener('input', updCost);
  $('bSfx').addEventListener('click', onSfx);
  $('bMus').addEventListener('click', onMusic);
  $('bPack').addEventListener('click', runPack);
  $('bPackStop').addEventListener('click', () => { packStop = true; });
  $('bAll').addEventListener('click', () => setPack(true));
  $('bNone').addEventListener('click', () => setPack(false));
  $('filter').addEventListener('change', renderLib);
  $('bRefresh').addEventListener('click', loadLib);
  $('bKey').addEventListener('click', openKey);
  $('bKeyClose').addEventListener('click', closeKey);
  $('bKeySave').addEventListener('click', saveKey);
  $('keyIn').addEventListener('keydown', (e) => { if (e.key === 'Enter') saveKey(); });
  wireKeyDialog();
}

function start() {
  $('style').value = lsGet('gs_style') || '';
  chips('inst', INST);
  chips('mood', MOOD);
  buildPack();
  wire();
  I18N.lang = chosenLang();
  applyLang();
  loadLib();
}

start();

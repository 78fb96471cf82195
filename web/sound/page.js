// The sound page's key dialog and its start: chips, pack list, tabs, buttons.
'use strict';

function openKey() {
  $('keyModal').hidden = false;
  $('keyIn').focus();
}

// A key never stays in the field once the dialog is done with.
function closeKey() {
  $('keyIn').value = '';
  $('keyModal').hidden = true;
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
  $('style').addEventListener('input', () => store.set('gs_style', $('style').value));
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
  $('keyIn').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') saveKey();
    else if (e.key === 'Escape') closeKey();
  });
}

function start() {
  $('style').value = store.get('gs_style', '');
  chips('inst', INST);
  chips('mood', MOOD);
  buildPack();
  wire();
  LANG = I18N.lang = startLang();
  applyLang();
  loadLib();
}

start();

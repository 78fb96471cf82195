// The library the sounds land in: play, listen, perfect, variants, rename, delete.
'use strict';

// An entry the page can show: a record naming its file. Anything else an index may
// hold is skipped, never a reason to show an empty library.
function soundRecord(it) {
  return it !== null && typeof it === 'object' && !Array.isArray(it) && typeof it.file === 'string' && it.file !== '';
}

async function loadLib() {
  try {
    const r = await api('/api/son/list');
    ITEMS = Array.isArray(r && r.items) ? r.items.filter(soundRecord) : [];
  } catch (e) {
    ITEMS = [];
  }
  forgetSoundUrls();
  renderLib();
}

function scoreCol(score) {
  if (score == null) return '#888';
  if (score >= 8) return 'var(--ok)';
  if (score >= 6) return '#c28a00';
  return 'var(--warn)';
}

function mk(text, action, cls) {
  const b = el('button', 'btn small' + (cls ? ' ' + cls : ''), text);
  b.type = 'button';
  b.addEventListener('click', () => action(b));
  return b;
}

function bold(text) { return el('b', null, text); }

function avisBox(it) {
  const a = it.avis;
  const box = el('div', 'avis');
  const heard = el('div');
  heard.append(bold(T("L'IA entend :")), ' ' + (a.heard == null ? '' : String(a.heard)));
  box.append(heard);
  if (Array.isArray(a.problems) && a.problems.length) {
    const ul = el('ul');
    for (const p of a.problems) ul.append(el('li', null, p));
    box.append(bold(T('Défauts :')), ul);
  }
  if (a.loop_ok != null) box.append(el('div', null, T('Boucle propre :') + ' ' + T(a.loop_ok ? 'oui' : 'non')));
  if (a.better_prompt) {
    const line = el('div');
    line.append(bold(T('Consigne proposée :')), ' ' + String(a.better_prompt) + ' ');
    line.append(mk(T('Recréer avec cette consigne'), (b) => withBusy(b, async () => {
      await regen(it, String(a.better_prompt));
      await loadLib();
    })));
    box.append(line);
  }
  return box;
}

function tagText(it) {
  let t = T(it.kind === 'musique' ? 'Musique' : 'Bruitage');
  if (it.loop) t += ' · ' + T('Boucle');
  if (it.duration) t += ' · ' + it.duration + ' s';
  return t;
}

// In the window a source is the whole file read as a data URL: the list is
// redrawn often (delete arming, listening, language), so each version is read once.
var soundUrls = new Map();

function soundUrl(it) {
  const key = it.file + '\n' + it.created;
  let url = soundUrls.get(key);
  if (!url) {
    url = TW_SOUND_URL(it.file, it.created);
    url.catch(() => soundUrls.delete(key));
    soundUrls.set(key, url);
  }
  return url;
}

// Sources of sounds no longer listed are let go.
function forgetSoundUrls() {
  const listed = new Set(ITEMS.map((it) => it.file + '\n' + it.created));
  for (const key of soundUrls.keys()) if (!listed.has(key)) soundUrls.delete(key);
}

function player(it) {
  const audio = el('audio');
  audio.controls = true;
  audio.preload = 'none';
  audio.loop = !!it._loopPrev;
  soundUrl(it).then((url) => { audio.src = url; }, () => {});
  return audio;
}

function itemView(it) {
  const card = el('div', 'item');
  card.dataset.file = it.file;
  const top = el('div', 'row');
  const nm = el('span', 'nm', it.name);
  top.append(nm, el('span', 'tag', tagText(it)));
  if (it.avis && it.avis.score != null) {
    const badge = el('span', 'score', it.avis.score + '/10');
    badge.style.background = scoreCol(it.avis.score);
    top.append(badge);
  }
  const audio = player(it);
  const acts = el('div', 'row');
  const loopBox = el('label', 'chk');
  const cb = el('input');
  cb.type = 'checkbox';
  cb.checked = !!it._loopPrev;
  cb.addEventListener('change', () => { it._loopPrev = cb.checked; audio.loop = cb.checked; });
  loopBox.append(cb, el('span', null, T('Boucle (aperçu)')));
  acts.append(loopBox,
    mk(T('Écouter (IA)'), (b) => withBusy(b, () => listen(it))),
    mk(T('Perfectionner'), (b) => withBusy(b, () => perfectItem(it))),
    mk(T('Variante'), (b) => withBusy(b, async () => { await regen(it, it.prompt || ''); await loadLib(); })),
    mk(T('Renommer'), () => startRename(it, nm)),
    mk(T(it._arm ? 'Confirmer ?' : 'Supprimer'), (b) => removeItem(it, b), 'danger'));
  card.append(top, audio, el('div', 'pr', it.prompt || ''), acts);
  if (it.avis) card.append(avisBox(it));
  return card;
}

function renderLib() {
  const lib = $('lib');
  const kind = $('filter').value;
  const shown = ITEMS.filter((it) => !kind || it.kind === kind);
  lib.replaceChildren();
  if (!shown.length) { lib.append(el('div', 'muted', T("Aucun son pour l'instant. Crée ton premier bruitage à gauche."))); return; }
  for (const it of shown) lib.append(itemView(it));
}

async function listen(it) {
  it.avis = (await api('/api/son/ecouter', { file: it.file })).avis;
  renderLib();
}

async function perfectItem(it) {
  const best = await perfect(it, toast);
  const sc = best.avis && best.avis.score;
  toast('✓ ' + best.file + (sc != null ? colon() + sc + '/10' : ''));
  await loadLib();
}

// Enter and leaving the field end the edit; it commits once either way.
function startRename(it, nm) {
  const input = el('input', 'ren');
  input.type = 'text';
  input.value = it.name;
  nm.replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  async function finish(commit) {
    if (done) return;
    done = true;
    const name = input.value.trim();
    if (commit && name && name !== it.name) {
      try { await api('/api/son/rename', { file: it.file, name }); } catch (e) { toast(errText(e)); }
    }
    await loadLib();
  }
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') input.blur();
    else if (e.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
}

async function removeItem(it, btn) {
  if (!it._arm) {
    it._arm = true;
    renderLib();
    setTimeout(() => { it._arm = false; renderLib(); }, ARM_MS);
    return;
  }
  busy(btn, true);
  try { await api('/api/son/delete', { file: it.file }); } catch (e) { toast(errText(e)); }
  await loadLib();
}

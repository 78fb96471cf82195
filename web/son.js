// Sound page: sound effects, music and the slot pack made through the engine, and
// the library they land in (play, listen, perfect, variants, rename, delete).
// Every text from outside (names, prompts, verdicts, engine errors) goes in as text.
'use strict';

const EN = new Map([
  ['Génération Son', 'Sound Generation'],
  ['← Tarnwick', '← Tarnwick'],
  ['Clé fal.ai', 'fal.ai key'],
  ['Style sonore de la slot', 'Slot sound style'],
  ['Ajouté à la fin de chaque description, pour que tous les sons aillent ensemble (en anglais).', 'Added at the end of every description so all sounds fit together (in English).'],
  ['Bruitage', 'Sound effect'],
  ['Musique', 'Music'],
  ['Pack slot', 'Slot pack'],
  ['Description (en anglais)', 'Description (in English)'],
  ['Durée (s, vide = auto)', 'Duration (s, empty = auto)'],
  ['Fidélité à la description', 'Prompt influence'],
  ['Boucle', 'Loop'],
  ['Nom du fichier', 'File name'],
  ['Créer le bruitage', 'Create sound effect'],
  ['Instruments', 'Instruments'],
  ['Ambiance', 'Mood'],
  ['Durée (s)', 'Duration (s)'],
  ['Moteur', 'Engine'],
  ['ElevenLabs Music (meilleur)', 'ElevenLabs Music (best)'],
  ['Stable Audio 2.5 (moins cher pour les longs morceaux)', 'Stable Audio 2.5 (cheaper for long tracks)'],
  ['Musique en boucle (fin qui reprend le début)', 'Looping music (end flows into start)'],
  ['Créer la musique', 'Create music'],
  ["Tous les sons d'une slot, dans le même style. Coche ceux que tu veux.", 'All the sounds of a slot, in the same style. Check the ones you want.'],
  ['Tout cocher', 'Check all'],
  ['Tout décocher', 'Uncheck all'],
  ['Faire écouter et perfectionner chaque son (objectif 8/10)', 'Have each sound listened to and perfected (target 8/10)'],
  ['Créer la sélection', 'Create selection'],
  ['Arrêter', 'Stop'],
  ['Bibliothèque', 'Library'],
  ['Tous', 'All'],
  ['Bruitages', 'Sound effects'],
  ['Musiques', 'Music'],
  ['Actualiser', 'Refresh'],
  ['Les sons sont dans le dossier « sons ». Les sons supprimés vont dans « sons/_corbeille ».', 'Sounds are in the “sons” folder. Deleted sounds go to “sons/_corbeille”.'],
  ['Crée une clé sur fal.ai (Dashboard → API Keys), puis colle-la ici. Elle est gardée seulement sur ton ordinateur.', 'Create a key on fal.ai (Dashboard → API Keys), then paste it here. It is only kept on your computer.'],
  ['Enregistrer', 'Save'],
  ['Fermer', 'Close'],
  ['Écouter (IA)', 'Listen (AI)'],
  ['Perfectionner', 'Perfect it'],
  ['Variante', 'Variant'],
  ['Renommer', 'Rename'],
  ['Supprimer', 'Delete'],
  ['Confirmer ?', 'Confirm?'],
  ['Recréer avec cette consigne', 'Recreate with this prompt'],
  ['Boucle (aperçu)', 'Loop (preview)'],
  ["L'IA entend :", 'The AI hears:'],
  ['Défauts :', 'Issues:'],
  ['Consigne proposée :', 'Suggested prompt:'],
  ['Boucle propre :', 'Clean loop:'],
  ['oui', 'yes'],
  ['non', 'no'],
  ["Aucun son pour l'instant. Crée ton premier bruitage à gauche.", 'No sounds yet. Create your first sound effect on the left.'],
  ['Serveur local introuvable : lance « tarnwick --serve » puis ouvre la page à l\'adresse qu\'il affiche.',
    'Local server not found: run “tarnwick --serve” and open the page at the address it prints.'],
  ['clé fal.ai prête', 'fal.ai key ready'],
  ['écoute', 'listening'],
  ['Écris une description.', 'Write a description.'],
  ['clé fal.ai manquante', 'fal.ai key missing'],
]);
const NO_ENGINE = 'Serveur local introuvable : lance « tarnwick --serve » puis ouvre la page à l\'adresse qu\'il affiche.';

const INST = ['piano', 'strings', 'pizzicato strings', 'brass', 'saxophone', 'electric guitar', 'acoustic guitar', 'synth',
  'marimba', 'harp', 'choir', 'orchestral percussion', 'drums', 'bass', 'flute', 'bells'];
const MOOD = ['mysterious', 'playful', 'epic', 'tense', 'joyful', 'elegant', 'dark', 'dreamy', 'festive', 'cinematic', 'jazzy', 'sneaky'];

const PACK = [
  ['lancement_rouleaux', 'bruitage', 1.2, false, 'Lancement des rouleaux', 'Reels start', 'slot machine reels start spinning, quick mechanical whoosh'],
  ['rouleaux_boucle', 'bruitage', 3, true, 'Rouleaux qui tournent (boucle)', 'Reels spinning (loop)', 'soft continuous slot reel spinning texture, light ticking, seamless loop'],
  ['arret_rouleau_1', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 1)', 'Reel stop (variant 1)', 'single slot reel stopping, short soft thud with a tiny click'],
  ['arret_rouleau_2', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 2)', 'Reel stop (variant 2)', 'single slot reel stopping, short muted wooden knock, slightly higher pitch'],
  ['arret_rouleau_3', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 3)', 'Reel stop (variant 3)', 'single slot reel stopping, short soft thump with a light metallic tick'],
  ['clic_bouton', 'bruitage', 0.5, false, 'Clic de bouton', 'Button click', 'clean short UI button click, soft and satisfying'],
  ['anticipation', 'bruitage', 3, false, 'Anticipation (bonus proche)', 'Anticipation (bonus close)', 'rising suspense build-up, tension riser with shimmering sparkle, for a slot bonus about to land'],
  ['symbole_bonus', 'bruitage', 1.2, false, "Apparition d'un symbole bonus", 'Bonus symbol lands', 'magical sparkle impact as a special bonus symbol lands, bright and rewarding'],
  ['petit_gain', 'bruitage', 1.2, false, 'Petit gain', 'Small win', 'small win chime, short cheerful coins jingle'],
  ['gain_moyen', 'bruitage', 2.2, false, 'Gain moyen', 'Medium win', 'medium win fanfare, coins cascading, happy and bright'],
  ['gros_gain', 'bruitage', 4, false, 'Gros gain', 'Big win', 'big win celebration, triumphant brass hit, coin shower'],
  ['mega_gain', 'bruitage', 6, false, 'Méga gain', 'Mega win', 'epic mega win celebration, huge orchestral fanfare, explosion of coins and cheers'],
  ['compteur_gain', 'bruitage', 3, true, 'Compteur de gain qui monte (boucle)', 'Win counter rolling up (loop)', 'fast coin counter ticking up, rolling tally sound, seamless loop'],
  ['declenchement_bonus', 'bruitage', 3, false, 'Déclenchement du bonus', 'Bonus triggered', 'bonus feature triggered, magical whoosh into a big exciting stinger'],
  ['tours_gratuits_ajoutes', 'bruitage', 1.5, false, 'Tours gratuits ajoutés', 'Free spins added', 'extra free spins awarded, bright magical ding with sparkles'],
  ['musique_jeu_base', 'musique', 60, true, 'Musique du jeu de base (boucle)', 'Base game music (loop)', 'main slot game background music, catchy but not tiring, instrumental, seamless loop'],
  ['musique_bonus', 'musique', 45, true, 'Musique du bonus (boucle)', 'Bonus music (loop)', 'exciting bonus round slot music, faster and more intense than the base game, instrumental, seamless loop'],
].map(([name, kind, dur, loop, fr, en, prompt]) => ({ name, kind, dur, loop, fr, en, prompt, el: null }));

const TARGET = 8;
const MAX = 3;
const ARM_MS = 3000;

var LANG = 'fr';
var ITEMS = [];
var packStop = false;

function $(id) { return document.getElementById(id); }

const store = {
  get(key, def) {
    try { const v = localStorage.getItem(key); return v == null ? def : v; } catch (e) { return def; }
  },
  set(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* a full or closed storage only loses the preference */ }
  },
};

function T(s) { return LANG === 'en' && EN.has(s) ? EN.get(s) : s; }
function LG(fr, en) { return LANG === 'en' ? en : fr; }

// An element with its class and a text, never markup.
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = String(text);
  return e;
}

var toastTimer = null;
function toast(m) {
  let box = document.querySelector('.toast');
  if (!box) { box = el('div', 'toast'); box.setAttribute('role', 'status'); document.body.appendChild(box); }
  box.textContent = String(m);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.remove(), 5000);
}

async function api(path, body) { return TW_API(path, body); }

function errText(e) { return e && e.message != null ? String(e.message) : String(e); }

// ---- language

function startLang() {
  try {
    const v = localStorage.getItem('tw_lang');
    if (v === 'fr' || v === 'en') return v;
  } catch (e) { return 'fr'; }
  return /^fr/i.test(navigator.language || '') ? 'fr' : 'en';
}

function setLang(l) {
  LANG = l;
  store.set('tw_lang', l);
  applyLang();
}

function packLabel(p) { return (LANG === 'en' ? p.en : p.fr) + (p.kind === 'musique' ? ' ♫' : ''); }

function applyLang() {
  checkEngine();
  document.documentElement.lang = LANG;
  document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = T(e.dataset.t); });
  document.querySelectorAll('#lang [data-l]').forEach((b) => b.classList.toggle('on', b.dataset.l === LANG));
  renderLib();
  updCost();
  for (const p of PACK) if (p.el) p.el.textContent = packLabel(p);
}

// ---- engine check

async function checkEngine() {
  const s = $('status');
  try {
    const r = await api('/api/status');
    const ready = !!(r && r.key);
    s.textContent = T(ready ? 'clé fal.ai prête' : 'clé fal.ai manquante');
    s.style.color = ready ? 'var(--ok)' : 'var(--warn)';
  } catch (e) {
    s.textContent = T(NO_ENGINE);
    s.style.color = 'var(--warn)';
  }
}

// ---- prompts and costs

function withStyle(p) {
  const s = $('style').value.trim();
  if (!s || p.toLowerCase().includes(s.toLowerCase())) return p;
  return p.replace(/[.\s]+$/, '') + '. Style: ' + s;
}

function onChips(id) { return [...$(id).querySelectorAll('.chip.on')].map((c) => c.dataset.w); }

function musPrompt() {
  let p = $('musPrompt').value.trim() || 'instrumental slot game music';
  const moods = onChips('mood');
  const inst = onChips('inst');
  if (moods.length) p += ', ' + moods.join(', ') + ' mood';
  if (inst.length) p += ', featuring ' + inst.join(', ');
  p += ', ' + (Number($('musBpm').value) || 110) + ' BPM, instrumental, no vocals';
  if ($('musLoop').checked) p += ', seamless loop, the ending flows back into the beginning';
  return withStyle(p);
}

function costSfx(d) { return 0.002 * (d || 3); }
function costEleven(s) { return 0.6 * Math.ceil(s / 60); }
function costStable() { return 0.2; }
function money(v) { return '≈ ' + v.toFixed(v < 0.1 ? 3 : 2) + ' $'; }

function updCost() {
  const d = Number($('sfxDur').value) || 0;
  $('sfxCost').textContent = money(costSfx(d)) + (d ? '' : ' (auto ≈ 3 s)');
  const s = Number($('musDur').value) || 30;
  $('musCost').textContent = money($('musEngine').value === 'stable' ? costStable() : costEleven(s));
  const sum = PACK.filter((p, i) => $('pk' + i).checked)
    .reduce((a, p) => a + (p.kind === 'musique' ? costEleven(p.dur) : costSfx(p.dur)), 0);
  $('packCost').textContent = money(sum) + ($('packListen').checked ? ' + ' + T('écoute') + ' ≈ 0,01 $' : '');
}

// ---- making sounds

function createSfx(o) {
  return api('/api/son/sfx', {
    prompt: withStyle(o.prompt),
    duration: o.dur || null,
    loop: !!o.loop,
    influence: o.inf == null ? null : o.inf,
    name: o.name || null,
  });
}

function createMus(o) {
  return api('/api/son/music', {
    prompt: o.rawPrompt ? o.prompt : withStyle(o.prompt),
    seconds: o.dur || 45,
    engine: o.engine || 'eleven',
    loop: !!o.loop,
    name: o.name || null,
  });
}

function busy(btn, on) {
  btn.disabled = on;
  btn.classList.toggle('busy', on);
}

// Runs a button's action with the button busy; a failure becomes the notice.
async function withBusy(btn, action) {
  busy(btn, true);
  try { await action(); } catch (e) { toast(errText(e)); } finally { busy(btn, false); }
}

async function made(item) {
  toast('✓ ' + item.file);
  await loadLib();
}

function onSfx() {
  const prompt = $('sfxPrompt').value.trim();
  if (!prompt) { toast(T('Écris une description.')); return; }
  withBusy($('bSfx'), async () => made(await createSfx({
    prompt,
    dur: Number($('sfxDur').value) || null,
    loop: $('sfxLoop').checked,
    inf: Number($('sfxInf').value),
    name: $('sfxName').value.trim(),
  })));
}

function onMusic() {
  withBusy($('bMus'), async () => made(await createMus({
    prompt: musPrompt(),
    rawPrompt: true,
    dur: Number($('musDur').value) || 45,
    engine: $('musEngine').value,
    loop: $('musLoop').checked,
    name: $('musName').value.trim(),
  })));
}

function plog(m) {
  const log = $('packLog');
  log.textContent += m + '\n';
  log.scrollTop = log.scrollHeight;
}

function scoreText(item) {
  const sc = item.avis && item.avis.score;
  return sc == null ? '?' : sc + '/10';
}

async function packEntry(p) {
  const o = { prompt: p.prompt, dur: p.dur, loop: p.loop, name: p.name };
  const item = await (p.kind === 'musique' ? createMus(o) : createSfx(o));
  plog('✓ ' + item.file);
  if ($('packListen').checked) {
    const best = await perfect(item, plog);
    plog('  → ' + best.file + ' : ' + scoreText(best));
  }
  await loadLib();
}

async function runPack() {
  const chosen = PACK.filter((p, i) => $('pk' + i).checked);
  if (!chosen.length) return;
  packStop = false;
  busy($('bPack'), true);
  $('bPackStop').hidden = false;
  $('packLog').textContent = '';
  for (const p of chosen) {
    if (packStop) { plog(LG('■ arrêté', '■ stopped')); break; }
    plog('… ' + (LANG === 'en' ? p.en : p.fr));
    try { await packEntry(p); } catch (e) { plog('✗ ' + (LANG === 'en' ? p.en : p.fr) + ' : ' + errText(e)); }
  }
  busy($('bPack'), false);
  $('bPackStop').hidden = true;
  await loadLib();
}

// ---- versions and the listen-and-improve loop

function baseName(n) { return String(n).replace(/_v\d+$/, ''); }

function nextVersion(n) {
  const b = baseName(n);
  const taken = new Set(ITEMS.map((it) => it.name));
  let k = 2;
  while (taken.has(b + '_v' + k)) k++;
  return b + '_v' + k;
}

function regen(item, prompt) {
  const o = { prompt, dur: item.duration, loop: item.loop, name: nextVersion(item.name) };
  return item.kind === 'musique' ? createMus({ ...o, engine: item.engine }) : createSfx(o);
}

function scoreOf(item) { return (item.avis && item.avis.score) || 0; }

async function perfect(item, log) {
  let cur = item;
  let best = null;
  for (let i = 0; i <= MAX; i++) {
    cur.avis = (await api('/api/son/ecouter', { file: cur.file })).avis;
    const sc = scoreOf(cur);
    log('  ' + cur.file + ' → ' + (cur.avis && cur.avis.score != null ? cur.avis.score : '?') + '/10');
    if (!best || sc > scoreOf(best)) best = cur;
    if (sc >= TARGET || i === MAX) break;
    cur = await regen(cur, (cur.avis && cur.avis.better_prompt) || cur.prompt);
    await loadLib();
  }
  return best;
}

// ---- library

async function loadLib() {
  try {
    const r = await api('/api/son/list');
    ITEMS = Array.isArray(r && r.items) ? r.items : [];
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
  toast('✓ ' + best.file + (sc != null ? ' : ' + sc + '/10' : ''));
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

// ---- key dialog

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
  LANG = startLang();
  applyLang();
  loadLib();
}

start();

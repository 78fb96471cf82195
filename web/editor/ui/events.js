// Event definitions and keys: the list of "Événements", "+ Événement", the sound
// chooser fAudio, the definition page and the page of the event keys at a time.
'use strict';

function refreshEvList() {
  const list = $id('evList');
  if (!list) return;
  fillList(list, S.events.map((d, i) => (into) => {
    listRow(into, null, '♪ ' + d.name + (d.audio ? ' (' + d.audio + ')' : ''), isSel('evdef', i), () => selectItem('evdef', i));
  }));
}

COMMANDS.newEventDef = {
  label: '+ Événement', buttons: ['bEvNew'], undo: true, refresh: 'all',
  can: () => roomOrRefuse('events'),
  run: () => {
    S.events.push({ name: uniqueName('evenement', S.events), int: 0, float: 0, string: '', audio: '', volume: 1, balance: 0 });
    select({ kind: 'evdef', id: S.events.length - 1 });
  },
};

function selectedEvDef() {
  return V.sel && V.sel.kind === 'evdef' ? S.events[V.sel.id] || null : null;
}

// The stored sound name: the cleaned base, a dot, the extension in lower case.
function audioName(fileName) {
  const name = String(fileName || '');
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : 'mp3';
  return cleanName(name) + '.' + ext;
}

// The file is read first; the definition must still be there once it is.
COMMANDS.chooseAudio = {
  undo: true,
  prepare: async (file) => {
    const def = selectedEvDef();
    if (!def || !file) return null;
    try {
      return { def, data: await fileToDataURL(file), name: audioName(file.name) };
    } catch (e) {
      toast(e && e.message ? e.message : String(e));
      return null;
    }
  },
  can: (got) => !!got && S.events.includes(got.def),
  run: ({ def, data, name }) => {
    def.audioData = data;
    def.audio = name;
    refreshAll();
    toast('Son ajouté à l\'événement « ' + def.name + ' ».');
  },
};

// Keys follow a rename, and so does the sound already loaded for playback.
function renameEventDef(def, text) {
  const clean = fitName(String(text).trim().replace(/\s+/g, '_'));
  if (!clean || clean === def.name) { refreshInsp(); return; }
  edit(() => {
    const old = def.name;
    def.name = uniqueName(clean, S.events.filter((x) => x !== def));
    for (const a of S.anims) for (const k of a.events || []) if (k.name === old) k.name = def.name;
    const cached = audioCache.get(old);
    audioCache.delete(old);
    if (cached) audioCache.set(def.name, cached);
  });
}

function putEventAtPlayhead(def) {
  enterAnim();
  edit(() => {
    const a = curAnim();
    a.events.push({ t: snapT(V.time), name: def.name });
    a.events.sort(byTime);
  });
}

function deleteEventDef(i) {
  const def = S.events[i];
  edit(() => {
    for (const a of S.anims) a.events = (a.events || []).filter((k) => k.name !== def.name);
    S.events.splice(i, 1);
    select(null);
  });
}

function inspEvDef(i) {
  const def = S.events[i];
  if (!def) return;
  inspEl.appendChild(h3(T('Événement')));
  field('Nom', def.name, (v) => renameEventDef(def, v), { type: 'text', name: true });
  const g = grid();
  const num = (label, value, set, step) => numField(label, value, (v) => edit(() => set(v)), step, g);
  num('Entier', def.int || 0, (v) => { def.int = Math.round(v); }, '1');
  num('Décimal', def.float || 0, (v) => { def.float = v; }, '0.1');
  num('Volume', numOr(def.volume, 1), (v) => { def.volume = clampNum(v, 0, 1); });
  num('Balance', numOr(def.balance, 0), (v) => { def.balance = clampNum(v, -1, 1); });
  field('Texte', def.string || '', (v) => edit(() => { def.string = v; }), { type: 'text' });
  const acts = el('div', 'row wrap');
  acts.appendChild(btn(def.audioData ? 'Changer le son' : 'Ajouter un son', () => $id('fAudio').click()));
  if (def.audioData) acts.appendChild(btn('▶ Écouter', () => playSound(def, 1)));
  acts.appendChild(btn('Poser à la tête de lecture', () => putEventAtPlayhead(def), 'primary'));
  acts.appendChild(btn('Supprimer', () => deleteEventDef(i)));
  inspEl.appendChild(acts);
  line('Un événement déclenche un son ou un effet à un moment précis de l\'animation. Le son est joué pendant la lecture et exporté dans le zip Spine (dossier audio).');
}

function clearEventSel() {
  select(null);
  clearKeySel();
}

function inspEvKey(t) {
  inspEl.appendChild(h3(T('Événement') + ' · ' + t.toFixed(2) + ' s'));
  const a = curAnim();
  const names = S.events.map((d) => [d.name, d.name]);
  for (const k of (a.events || []).filter((e) => Math.abs(e.t - t) < SAME_T)) {
    const def = S.events.find((d) => d.name === k.name);
    const g = grid();
    field('Nom', k.name, (v) => edit(() => { k.name = v; }), { select: names, names: true, into: g });
    const vol = typeof k.volume === 'number' ? k.volume : numOr(def && def.volume, 1);
    numField('Volume', vol, (v) => edit(() => { k.volume = clampNum(v, 0, 1); }), '0.05', g);
    inspEl.appendChild(btn('Retirer cet événement', () => edit(() => {
      a.events = a.events.filter((e) => e !== k);
      clearEventSel();
    })));
  }
}

function bindEvents() {
  const input = $id('fAudio');
  input.addEventListener('change', (e) => {
    const file = (e.target.files || [])[0];
    e.target.value = '';
    runCommand('chooseAudio', file);
  });
}

INSPECTOR_PAGES.evdef = (sel) => inspEvDef(sel.id);
INSPECTOR_PAGES.event = () => inspEvKey(V.keySel && V.keySel.t != null ? V.keySel.t : V.time);

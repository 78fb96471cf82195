// Copy, paste, delete and select all keys; the key button and clean loop.
'use strict';

var keyClip = null;   // copied keys, page memory only

// A key's own copy: what a JSON round trip gives for the plain data keys hold.
function keyCopy(v) {
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) return v.map(keyCopy);
  const out = {};
  for (const k in v) {
    const x = v[k];
    if (x !== undefined && typeof x !== 'function') out[k] = keyCopy(x);
  }
  return out;
}

function byTimeIfNot(list) {
  for (let i = 1; i < list.length; i++) if (list[i].t < list[i - 1].t) return list.sort(byTime);
  return list;
}

// Pasted keys into a track, one walk of both in time order: each takes the place of
// the track's key at its time, the last of those pasted at one time winning; events
// pile up after those already at their time (a stable sort's order).
function mergeKeys(track, keys, pile) {
  byTimeIfNot(track);
  byTimeIfNot(keys);
  const out = [];
  let i = 0, last = null;
  for (const k of keys) {
    if (pile) {
      while (i < track.length && track[i].t <= k.t) out.push(track[i++]);
      out.push(k);
      continue;
    }
    while (i < track.length && track[i].t <= k.t - SAME_T) out.push(track[i++]);
    while (i < track.length && Math.abs(track[i].t - k.t) < SAME_T) i++;
    if (last && out[out.length - 1] === last && Math.abs(last.t - k.t) < SAME_T) out[out.length - 1] = k;
    else out.push(k);
    last = k;
  }
  while (i < track.length) out.push(track[i++]);
  for (let j = 0; j < out.length; j++) track[j] = out[j];
  track.length = out.length;
}

const clipCount = (clip) => clip.reduce((n, e) => n + e.keys.length, 0);

function removeItemKeys(a, k) {
  eachItemKey(a, k.kind, k.id, k.t, (key, track) => {
    const i = track.indexOf(key);
    if (i >= 0) track.splice(i, 1);
  });
}

function liveClip() {
  return (keyClip || []).filter((e) => pathLives(e.path));
}

// A clip of more keys than this is copied and pasted a track a turn, input held.
const CLIP_TURN_KEYS = 200000;

// each(item) for every item: at once for a small clip, else in turns; then done().
function clipSteps(items, keys, each, what, done) {
  if (keys <= CLIP_TURN_KEYS) { items.forEach(each); return done(); }
  return heldInTurns(items, each, what).then(done);
}

// The clip: one record per track, its keys copied with their time from the first
// selected one.
COMMANDS.copyKeys = {
  key: ctrlKey('c'),
  can: () => hasMultiSet() || refuse('Sélectionne des clés (Maj + clic pour en choisir plusieurs).'),
  run: () => {
    const t0 = pickedSpan().lo;
    const picks = [];
    eachPickedTrack(curAnim(), (keys, { path }, { kind, id }) => picks.push({ kind, id, path, keys }));
    const clip = [];
    const copy = ({ kind, id, path, keys }) => clip.push({ kind, id, path, keys: keys.map((k) => Object.assign(keyCopy(k), { t: k.t - t0 })) });
    return clipSteps(picks, clipCount(picks), copy, 'Copie des clés', () => {
      keyClip = clip;
      toast(T(clipCount(clip) + ' clé(s) copiée(s).'));
    });
  },
};

COMMANDS.pasteKeys = {
  key: ctrlKey('v'), undo: true, refresh: 'all',
  can: () => {
    if (!keyClip || !keyClip.length) return refuse("Rien à coller : copie d'abord des clés (Ctrl+C).");
    return liveClip().length > 0 || refuse('0 clé(s) collée(s).');
  },
  run: () => {
    const live = liveClip();
    const a = curAnim();
    const at = (dt) => snapT(Math.min(a.duration, V.time + dt));
    const paste = (e) => {
      const keys = e.keys.map((k) => Object.assign(keyCopy(k), { t: at(k.t) }));
      mergeKeys(arrAt(a, e.path), keys, e.path[0] === 'events');
    };
    const n = clipCount(live);
    return clipSteps(live, n, paste, 'Collage des clés', () => {
      if (n > CLIP_TURN_KEYS) { refreshAll(); warmSnapshots(); }
      toast(T(n + ' clé(s) collée(s).'));
    });
  },
};

COMMANDS.deleteKeySel = {
  label: 'Supprimer la clé', buttons: ['bKeyDel'],
  undo: true, refresh: 'all',
  can: () => !!V.keySel,
  run: () => {
    const a = curAnim();
    removeItemKeys(a, V.keySel);
    cleanAnim(a);
    V.keySel = null;
  },
};

COMMANDS.deleteMulti = {
  undo: true, refresh: 'all',
  can: () => hasMultiSet(),
  run: () => {
    const a = curAnim();
    for (const row of pickedRows()) dropItemKeysAt(a, row.kind, row.id, rowKeyPicked(row.kind, row.id));
    cleanAnim(a);
    clearKeySel();
  },
};

// Delete: the selected keys, else the selected bone or piece.
COMMANDS.deleteKey = {
  key: anyKey('delete', 'backspace'),
  run: () => runCommand('deleteMulti') || runCommand('delSel'),
};

COMMANDS.selectAllKeys = {
  key: ctrlKey('a'), refresh: 'view',
  run: () => {
    const a = curAnim();
    const n = selectRowTimes(tlRows().map(({ kind, id }) => ({ kind, id, times: itemKeyTimes(a, kind, id) })));
    toast(T(n + ' clé(s) sélectionnée(s).'));
  },
};

// ---- key button and clean loop

function keyedItem() {
  const sel = V.sel;
  return sel && (sel.kind === 'bone' || sel.kind === 'slot') ? itemOf(sel.kind, sel.id) : null;
}

COMMANDS.keyNow = {
  label: '◆ Clé', tip: 'Poser une clé (K)', buttons: ['bKey'],
  key: anyKey('k'), undo: true, refresh: 'all',
  can: () => !!keyedItem() || refuse('Sélectionne un os ou une pièce.'),
  run: () => {
    const item = keyedItem();
    enterAnim();
    const a = curAnim();
    if (V.sel.kind === 'bone') keyBone(item.id, 'rts');
    else {
      const name = sampleAtt(a, item, V.time);
      setKey(arrAt(a, ['slots', item.id]), V.time, { name: name == null ? null : name }, 'stepped');
    }
  },
};

COMMANDS.loopFix = {
  label: 'Boucler proprement', tip: 'Copie les clés du début à la fin', buttons: ['bLoopFix'],
  undo: true, refresh: 'all',
  run: () => {
    closeLoop(curAnim(), false);
    toast(T('La fin reprend maintenant le début : la boucle est propre.'));
  },
};

function copyKeys() { return runCommand('copyKeys'); }
function pasteKeys() { return runCommand('pasteKeys'); }
function deleteKeySel() { return runCommand('deleteKeySel'); }
function deleteMulti() { return runCommand('deleteMulti'); }
function deleteKey() { return runCommand('deleteKey'); }
function selectAllKeys() { return runCommand('selectAllKeys'); }
function keyNow() { return runCommand('keyNow'); }
function loopFix() { return runCommand('loopFix'); }

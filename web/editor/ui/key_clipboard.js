// Copy, paste, delete and select all keys; the key button and clean loop.
'use strict';

var keyClip = null;   // copied keys, page memory only

// The key in its track: over the one already at its time, else added.
function putKey(track, key) {
  const at = track.findIndex((k) => Math.abs(k.t - key.t) < SAME_T);
  if (at >= 0) track[at] = key;
  else track.push(key);
}

function removeItemKeys(a, k) {
  eachItemKey(a, k.kind, k.id, k.t, (key, track) => {
    const i = track.indexOf(key);
    if (i >= 0) track.splice(i, 1);
  });
}

function liveClip() {
  return (keyClip || []).filter((e) => pathLives(e.path));
}

COMMANDS.copyKeys = {
  key: ctrlKey('c'),
  can: () => hasMultiSet() || refuse('Sélectionne des clés (Maj + clic pour en choisir plusieurs).'),
  run: () => {
    const set = multiSet();
    const a = curAnim();
    const t0 = Math.min(...set.map((k) => k.t));
    const clip = [];
    for (const k of set) {
      eachItemKey(a, k.kind, k.id, k.t, (key, track) => {
        clip.push({ kind: k.kind, id: k.id, path: arrPath(a, k.kind, k.id, track), dt: k.t - t0, key: JSON.parse(JSON.stringify(key)) });
      });
    }
    keyClip = clip;
    toast(T(clip.length + ' clé(s) copiée(s).'));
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
    const touched = new Set();
    for (const e of live) {
      const track = arrAt(a, e.path);
      const key = JSON.parse(JSON.stringify(e.key));
      key.t = snapT(Math.min(a.duration, V.time + e.dt));
      if (e.path[0] === 'events') track.push(key);
      else putKey(track, key);
      touched.add(track);
    }
    for (const track of touched) track.sort(byTime); // stable: equal times keep their order
    toast(T(live.length + ' clé(s) collée(s).'));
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
    const rows = [...multiRows().values()];
    const ks = V.keySel;
    if (ks && !multiRows().has(ks.kind + '|' + ks.id)) rows.push(ks);
    for (const row of rows) dropItemKeysAt(a, row.kind, row.id, rowKeyPicked(row.kind, row.id));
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

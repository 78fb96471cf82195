// Copy, paste, delete and select all keys; the key button and clean loop.
'use strict';

var keyClip = null;   // copied keys, page memory only

// ---- tracks by path

function arrPath(anim, kind, id, track) {
  if (kind === 'bone') {
    const tr = own(anim.bones, id) || {};
    return ['bones', id, ['rotate', 'translate', 'scale'].find((ch) => tr[ch] === track) || 'rotate'];
  }
  if (kind === 'slot') {
    if (own(anim.slots, id) === track) return ['slots', id];
    if (own(anim.color, id) === track) return ['color', id];
    const per = own(anim.deform, id) || {};
    return ['deform', id, Object.keys(per).find((n) => per[n] === track)];
  }
  if (kind === 'con') return ['cons', id];
  if (kind === 'order') return ['drawOrder'];
  return ['events'];
}

function arrAt(anim, path) {
  let obj = anim;
  for (let i = 0; i < path.length - 1; i++) {
    let next = own(obj, path[i]);
    if (!next || typeof next !== 'object') obj[path[i]] = next = dict();
    obj = next;
  }
  const last = path[path.length - 1];
  if (!Array.isArray(own(obj, last))) obj[last] = [];
  return obj[last];
}

// A copied key can only go back where its bone, piece or constraint still is.
function pathLives(path) {
  const head = path[0];
  if (head === 'events' || head === 'drawOrder') return true;
  if (head === 'bones') return !!boneById(path[1]);
  if (head === 'slots' || head === 'color' || head === 'deform') return !!slotById(path[1]) && (head !== 'deform' || path[2] != null);
  if (head === 'cons') return !!conById(path[1]);
  return false;
}

// ---- copy, paste, delete, select all

function copyKeys() {
  const set = multiSet();
  if (!set.length) {
    toast(T('Sélectionne des clés (Maj + clic pour en choisir plusieurs).'));
    return;
  }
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
}

function pasteKeys() {
  if (!keyClip || !keyClip.length) {
    toast(T("Rien à coller : copie d'abord des clés (Ctrl+C)."));
    return;
  }
  const live = keyClip.filter((e) => pathLives(e.path));
  if (!live.length) {
    toast(T('0 clé(s) collée(s).'));
    return;
  }
  pushUndo();
  const a = curAnim();
  const touched = new Set();
  for (const e of live) {
    const t = snapT(Math.min(a.duration, V.time + e.dt));
    const track = arrAt(a, e.path);
    const key = JSON.parse(JSON.stringify(e.key));
    key.t = t;
    if (e.path[0] === 'events') track.push(key);
    else putKey(track, key);
    touched.add(track);
  }
  for (const track of touched) track.sort(byTime); // stable: equal times keep their order
  fullRefresh();
  toast(T(live.length + ' clé(s) collée(s).'));
}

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

function deleteKeySel() {
  if (!V.keySel) return;
  pushUndo();
  const a = curAnim();
  removeItemKeys(a, V.keySel);
  cleanAnim(a);
  V.keySel = null;
  fullRefresh();
}

function deleteMulti() {
  const set = multiSet();
  if (!set.length) return false;
  pushUndo();
  const a = curAnim();
  for (const k of set) removeItemKeys(a, k);
  cleanAnim(a);
  clearKeySel();
  fullRefresh();
  return true;
}

function selectAllKeys() {
  const a = curAnim();
  const all = [];
  for (const row of tlRows()) {
    for (const t of itemKeyTimes(a, row.kind, row.id)) all.push({ kind: row.kind, id: row.id, t });
  }
  V.keysMulti = all;
  req();
  toast(T(all.length + ' clé(s) sélectionnée(s).'));
}

// ---- key button and clean loop

function keyNow() {
  const sel = V.sel;
  const item = sel && (sel.kind === 'bone' || sel.kind === 'slot') ? itemOf(sel.kind, sel.id) : null;
  if (!item) {
    toast(T('Sélectionne un os ou une pièce.'));
    return;
  }
  enterAnim();
  pushUndo();
  const a = curAnim();
  if (sel.kind === 'bone') keyBone(item.id, 'rts');
  else {
    const name = sampleAtt(a, item, V.time);
    setKey(arrAt(a, ['slots', item.id]), V.time, { name: name == null ? null : name }, 'stepped');
  }
  fullRefresh();
}

function loopFix() {
  pushUndo();
  const a = curAnim();
  const end = snapT(a.duration);
  const tracks = Object.keys(a.bones).flatMap((id) => itemTracks(a, 'bone', id));
  for (const id of Object.keys(a.deform)) {
    for (const n of Object.keys(a.deform[id])) if (Array.isArray(a.deform[id][n])) tracks.push(a.deform[id][n]);
  }
  for (const track of tracks) {
    if (!track.length) continue;
    const copy = JSON.parse(JSON.stringify(track[0]));
    copy.t = end;
    putKey(track, copy);
    track.sort(byTime);
  }
  fullRefresh();
  toast(T('La fin reprend maintenant le début : la boucle est propre.'));
}

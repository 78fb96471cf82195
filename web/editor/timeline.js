// Timeline strip: the rows of key diamonds, key selection and drags, copy and
// paste of keys, the curve editor, the animation list, and the editor's
// keyboard shortcuts. Key selections are view state: they take no undo step.
'use strict';

var LBL = 150, ROW = 22, RULER = 22;
var CY0 = -0.7, CY1 = 1.7;
var tld = null;       // timeline drag: {kind "scrub"} or {kind "key", t0, x0, moved, multi}
var keyClip = null;   // copied keys, page memory only
var cpDrag = null;    // curve handle drag: {h, cb}
var delArmed = 0;
var delTimer = 0;

const SAME_T = 1e-4;
const ROW_ICON = { event: '♪ ', order: '⇅ ', bone: '◆ ', slot: '● ', con: '⛓ ' };

// ---- refresh words

function lightRefresh() {
  refreshPanels(true);
  req();
}
function panelRefresh() {
  refreshPanels();
  req();
}
function fullRefresh() {
  refreshAll();
}
function enterAnim() {
  if (V.mode !== 'anim') setMode('anim');
}

// ---- geometry

function tlX(t, W) {
  return LBL + 8 + (t / curAnim().duration) * (W - LBL - 20);
}
function tlT(x, W) {
  const d = curAnim().duration;
  return Math.max(0, Math.min(d, ((x - LBL - 8) / (W - LBL - 20)) * d));
}

// ---- rows

function itemOf(kind, id) {
  if (kind === 'bone') return boneById(id);
  if (kind === 'slot') return slotById(id);
  if (kind === 'con') return conById(id);
  return undefined;
}

function rowName(kind, id) {
  if (kind === 'event') return T('Événements');
  if (kind === 'order') return T("Ordre d'affichage");
  const it = itemOf(kind, id);
  return it ? it.name : '';
}

function tlRows() {
  const a = curAnim();
  const rows = [];
  const seen = new Set();
  const add = (kind, id) => {
    const key = kind + '|' + id;
    if (seen.has(key)) return;
    if (kind !== 'event' && kind !== 'order' && !itemOf(kind, id)) return;
    seen.add(key);
    rows.push({ kind, id, name: rowName(kind, id) });
  };
  if (a.events && a.events.length) add('event', 'events');
  if (a.drawOrder && a.drawOrder.length) add('order', 'order');
  const sel = V.sel;
  if (sel && (sel.kind === 'bone' || sel.kind === 'slot' || sel.kind === 'con')) add(sel.kind, sel.id);
  for (const b of S.bones) if (own(a.bones, b.id)) add('bone', b.id);
  for (const s of S.slots) {
    if (own(a.slots, s.id) || own(a.deform, s.id) || own(a.color, s.id)) add('slot', s.id);
  }
  for (const c of S.cons) if (own(a.cons, c.id)) add('con', c.id);
  return rows;
}

function rowIsSel(row) {
  const sel = V.sel;
  if (!sel || sel.kind !== row.kind) return false;
  return row.kind === 'event' || row.kind === 'order' || sel.id === row.id;
}

// ---- key selection

function keyRef(k) {
  return k.kind + '|' + k.id + '|' + (Math.round(k.t * 1000) / 1000);
}

function multiSet() {
  const out = V.keysMulti.map((k) => ({ kind: k.kind, id: k.id, t: k.t }));
  const ks = V.keySel;
  if (ks && !out.some((k) => keyRef(k) === keyRef(ks))) out.push({ kind: ks.kind, id: ks.id, t: ks.t });
  return out;
}

function toggleMulti(k) {
  const ref = keyRef(k);
  const i = V.keysMulti.findIndex((e) => keyRef(e) === ref);
  if (i >= 0) V.keysMulti.splice(i, 1);
  else V.keysMulti.push({ kind: k.kind, id: k.id, t: k.t });
}

function isKeySelected(kind, id, t) {
  const near = (k) => k && k.kind === kind && k.id === id && Math.abs(k.t - t) < SAME_T;
  return near(V.keySel) || V.keysMulti.some(near);
}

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

function byTime(a, b) { return a.t - b.t; }

// ---- group move

// The keys a group move would take, or null when it is refused: a time would
// leave the animation, or a key would land on the time another key of its
// track holds (events may share a time).
function planMulti(dt) {
  const a = curAnim();
  const set = multiSet();
  if (!set.length) return null;
  for (const k of set) {
    const nt = snapT(k.t + dt);
    if (nt < 0 || nt > a.duration + 1e-6) return null;
  }
  const marked = new Set();
  const tracks = new Set();
  for (const k of set) {
    eachItemKey(a, k.kind, k.id, k.t, (key, track) => { marked.add(key); tracks.add(track); });
  }
  for (const track of tracks) {
    if (track === a.events) continue;
    const stay = track.filter((key) => !marked.has(key));
    for (const key of track) {
      if (!marked.has(key)) continue;
      const nt = snapT(key.t + dt);
      if (stay.some((o) => Math.abs(o.t - nt) < SAME_T)) return null;
    }
  }
  return { set, marked, tracks };
}

// The plan can come from the caller, who checked it before taking the undo step.
function moveMulti(dt, plan = planMulti(dt)) {
  if (!plan) return false;
  for (const track of plan.tracks) {
    for (const key of track) if (plan.marked.has(key)) key.t = snapT(key.t + dt);
    track.sort(byTime);
  }
  for (const k of V.keysMulti) k.t = snapT(k.t + dt);
  if (V.keySel) V.keySel.t = snapT(V.keySel.t + dt);
  return true;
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

// ---- animation list

function refreshAnimSel() {
  const sel = $id('animSel');
  if (!sel) return;
  fillAnimOptions(sel, V.anim);
  const from = $id('mixFrom');
  if (from) {
    const keep = Number(from.value);
    fillAnimOptions(from, from.options.length && keep < S.anims.length ? keep : 0);
  }
  $id('animDur').value = String(curAnim().duration);
}

function fillAnimOptions(select, chosen) {
  select.textContent = '';
  S.anims.forEach((a, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = a.name;
    select.appendChild(o);
  });
  select.value = String(chosen);
}

function chooseAnim(i) {
  if (!(i >= 0 && i < S.anims.length)) return;
  V.anim = i;
  V.time = 0;
  clearKeySel();
  fullRefresh();
}

function newAnim() {
  pushUndo();
  const a = freshAnim(uniqueName('animation', S.anims), 2);
  ensureAnim(a);
  S.anims.push(a);
  V.anim = S.anims.length - 1;
  V.time = 0;
  clearKeySel();
  enterAnim();
  fullRefresh();
}

// Spaces become "_"; a clash with another animation takes "_2", "_3", …
function renameAnim(anim, text) {
  const clean = String(text).trim().replace(/\s+/g, '_');
  if (!clean || clean === anim.name) return false;
  pushUndo();
  const name = uniqueName(clean, S.anims.filter((a) => a !== anim));
  renameMixes(anim.name, name);
  anim.name = name;
  return true;
}

function inlineRename(anim) {
  editInPlace($id('animSel'), anim.name, '140px', (text) => renameAnim(anim, text), refreshAnimSel);
}

const DEL_ARM_MS = 2500;

function deleteAnimClick() {
  if (S.anims.length <= 1) {
    toast(T('Il faut garder au moins une animation.'));
    return;
  }
  const now = Date.now();
  const btn = $id('bAnimDel');
  if (!(delArmed && now - delArmed <= DEL_ARM_MS)) {
    delArmed = now;
    btn.textContent = T('Confirmer ?');
    clearTimeout(delTimer);
    delTimer = setTimeout(() => { btn.textContent = T('Supprimer'); }, DEL_ARM_MS);
    return;
  }
  delArmed = 0;
  clearTimeout(delTimer);
  btn.textContent = T('Supprimer');
  pushUndo();
  const gone = S.anims.splice(V.anim, 1)[0];
  dropMixes(gone.name);
  V.anim = 0;
  clearKeySel();
  fullRefresh();
}

function setDuration(text) {
  pushUndo();
  let d = Number(text);
  if (String(text).trim() === '' || !Number.isFinite(d) || d === 0) d = 1;
  curAnim().duration = Math.max(0.1, d);
  fullRefresh();
}

// ---- key toolbar and the selected key's curve

function itemKeys(k) {
  const out = [];
  if (k) eachItemKey(curAnim(), k.kind, k.id, k.t, (key) => out.push(key));
  return out;
}

// The keys a curve shapes: rotate, translate, scale and deform keys.
function curveKeys() {
  return itemKeys(V.keySel).filter((k) => 'v' in k || 'x' in k || 'o' in k);
}

function selKeyCurve() {
  if (!V.keySel) return null;
  const keys = curveKeys();
  if (!keys.length) return { c: 'smooth', cb: null };
  const k = keys[keys.length - 1];
  const cb = curveCB(k);
  return { c: k.c || 'smooth', cb: cb ? cb.slice() : null };
}

function setSelKeyCurve(c, cb) {
  for (const k of curveKeys()) {
    k.c = c;
    if (c === 'bezier') k.cb = cb.map(r3);
    else delete k.cb;
  }
}

function refreshTLbar() {
  const ks = V.keySel;
  const show = (id, on) => { const el = $id(id); if (el) el.hidden = !on; };
  show('keyCurve', !!ks);
  show('bCurve', !!ks);
  show('bKeyDel', !!ks);
  if (!ks) {
    show('curvePanel', false);
    setText('keyInfo', '');
  } else {
    const withCurve = itemKeys(ks).filter((k) => k.c);
    $id('keyCurve').value = withCurve.length ? withCurve[withCurve.length - 1].c : 'smooth';
    setText('keyInfo', T('Clé : ' + rowName(ks.kind, ks.id) + ' à ' + ks.t.toFixed(2) + ' s'));
    if (!$id('curvePanel').hidden) drawCurveEditor();
  }
  setText('tTime', V.time.toFixed(2) + ' s');
}

function chooseCurve(c) {
  if (!V.keySel || !curveKeys().length) return;
  if (c === 'bezier') {
    const st = selKeyCurve();
    pushUndo();
    setSelKeyCurve('bezier', (st.cb || CURVE_PRESETS.smooth).slice());
    fullRefresh();
    openCurveEditor();
    return;
  }
  pushUndo();
  setSelKeyCurve(c);
  fullRefresh();
}

// ---- curve editor

function cMap(x, y, W, H) {
  return [14 + x * (W - 28), H - 14 - ((y - CY0) / (CY1 - CY0)) * (H - 28)];
}
function cUnmap(X, Y, W, H) {
  return [(X - 14) / (W - 28), CY0 + ((H - 14 - Y) / (H - 28)) * (CY1 - CY0)];
}

function openCurveEditor() {
  if (!V.keySel) {
    toast(T("Sélectionne d'abord une clé dans la ligne de temps."));
    return;
  }
  $id('curvePanel').hidden = false;
  drawCurveEditor();
}

function drawCurveEditor() {
  const cv = $id('curveCv');
  const st = selKeyCurve();
  if (!cv || !st) return;
  const W = cv.width, H = cv.height;
  const ctx = cv.getContext('2d');
  const P = (x, y) => cMap(x, y, W, H);
  const C = tlTheme();
  const line = (pts, color, width, dash) => {
    ctx.strokeStyle = color;
    ctx.lineWidth = width;
    ctx.setLineDash(dash || []);
    ctx.beginPath();
    pts.forEach(([x, y], i) => { const [X, Y] = P(x, y); if (i) ctx.lineTo(X, Y); else ctx.moveTo(X, Y); });
    ctx.stroke();
  };
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = C['--bg'];
  ctx.fillRect(0, 0, W, H);
  line([[0, 0], [1, 0]], C['--line'], 1);
  line([[0, 1], [1, 1]], C['--line'], 1);
  line([[0, 0], [1, 1]], C['--line'], 1, [3, 3]);
  if (st.c === 'stepped') {
    line([[0, 0], [1, 0], [1, 1]], C['--accent'], 2);
    return;
  }
  const cb = st.cb;
  const pts = [];
  for (let i = 0; i <= 60; i++) {
    const x = i / 60;
    pts.push([x, cb ? bez(x, cb[0], cb[1], cb[2], cb[3]) : x]);
  }
  line(pts, C['--accent'], 2);
  if (!cb) return;
  line([[0, 0], [cb[0], cb[1]]], C['--muted'], 1);
  line([[1, 1], [cb[2], cb[3]]], C['--muted'], 1);
  ctx.fillStyle = C['--key'];
  for (const [x, y] of [[cb[0], cb[1]], [cb[2], cb[3]]]) {
    const [X, Y] = P(x, y);
    ctx.beginPath();
    ctx.arc(X, Y, 6, 0, 2 * Math.PI);
    ctx.fill();
  }
}

function curvePoint(e) {
  const cv = $id('curveCv');
  const r = cv.getBoundingClientRect();
  return [((e.clientX - r.left) / r.width) * cv.width, ((e.clientY - r.top) / r.height) * cv.height];
}

function cpDown(e) {
  if (!V.keySel || !curveKeys().length) return;
  const cv = $id('curveCv');
  const [X, Y] = curvePoint(e);
  const cb = (selKeyCurve().cb || CURVE_PRESETS.smooth).slice();
  const d = (i) => { const [hx, hy] = cMap(cb[2 * i], cb[2 * i + 1], cv.width, cv.height); return Math.hypot(hx - X, hy - Y); };
  cpDrag = { h: d(1) < d(0) ? 1 : 0, cb };
  pushUndo();
  cv.setPointerCapture(e.pointerId);
  cpMove(e);
}

function cpMove(e) {
  if (!cpDrag) return;
  const cv = $id('curveCv');
  const [X, Y] = curvePoint(e);
  const [x, y] = cUnmap(X, Y, cv.width, cv.height);
  cpDrag.cb[2 * cpDrag.h] = Math.max(0, Math.min(1, x));
  cpDrag.cb[2 * cpDrag.h + 1] = Math.max(CY0, Math.min(CY1, y));
  setSelKeyCurve('bezier', cpDrag.cb);
  refreshTLbar();
  req();
}

function cpUp() {
  if (!cpDrag) return;
  cpDrag = null;
  fullRefresh();
}

// ---- drawing the timeline

function rulerStep(d) {
  return d <= 2 ? 0.25 : d <= 6 ? 0.5 : 1;
}

var TL_COLORS = ['--bg', '--panel', '--panel-2', '--line', '--muted', '--fg', '--accent', '--key', '--f-ui', '--f-mono'];

// The theme is read once per drawing: a switch of theme shows at the next one.
function tlTheme() {
  const C = {};
  for (const n of TL_COLORS) C[n] = cssVar(n);
  return C;
}

function renderTL() {
  const cv = $id('tl');
  if (!cv) return;
  const r = resizeCanvas(cv);
  const W = cv.clientWidth, H = cv.clientHeight;
  const ctx = cv.getContext('2d');
  ctx.setTransform(r, 0, 0, r, 0, 0);
  const C = tlTheme();
  const a = curAnim();
  const d = a.duration;
  ctx.fillStyle = C['--panel'];
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = C['--panel-2'];
  ctx.fillRect(0, 0, W, RULER);
  const step = rulerStep(d);
  ctx.font = '11px ' + C['--f-mono'];
  ctx.textBaseline = 'middle';
  for (let i = 0; i * step <= d + 1e-6; i++) {
    const t = i * step, x = tlX(t, W);
    ctx.fillStyle = C['--line'];
    ctx.fillRect(x, RULER - 6, 1, 6);
    ctx.fillStyle = C['--muted'];
    ctx.fillText(Number.isInteger(t) ? String(t) : t.toFixed(2), x + 2, 10);
  }
  ctx.fillStyle = C['--line'];
  for (let f = 0; f <= d * FPS + 1e-6; f++) ctx.fillRect(tlX(f / FPS, W), RULER - 2, 1, 2);
  const rows = tlRows();
  rows.forEach((row, i) => drawRow(ctx, a, row, RULER + i * ROW, W, C));
  if (!rows.length) {
    ctx.font = '12px ' + C['--f-ui'];
    ctx.fillStyle = C['--muted'];
    ctx.fillText(T("Aucune clé. Passe en mode Animation et bouge un os, ou demande une animation à l'IA."), LBL + 12, RULER + 20);
  }
  ctx.fillStyle = C['--line'];
  ctx.fillRect(LBL, 0, 1, H);
  const px = tlX(V.time, W);
  ctx.fillStyle = C['--accent'];
  ctx.fillRect(px - 1, 0, 2, H);
  ctx.beginPath();
  ctx.moveTo(px - 6, 0);
  ctx.lineTo(px + 6, 0);
  ctx.lineTo(px, 8);
  ctx.closePath();
  ctx.fill();
}

function drawRow(ctx, a, row, y, W, C) {
  const sel = rowIsSel(row);
  if (sel) {
    ctx.fillStyle = C['--panel-2'];
    ctx.fillRect(0, y, W, ROW);
  }
  ctx.fillStyle = C['--line'];
  ctx.fillRect(0, y + ROW - 1, W, 1);
  ctx.font = (sel ? '600 ' : '') + '12px ' + C['--f-ui'];
  ctx.fillStyle = sel ? C['--accent'] : C['--fg'];
  ctx.textBaseline = 'middle';
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, y, LBL - 4, ROW); // a long name stops at the label column
  ctx.clip();
  ctx.fillText(ROW_ICON[row.kind] + row.name, 10, y + ROW / 2);
  ctx.restore();
  const cy = y + ROW / 2;
  for (const t of itemKeyTimes(a, row.kind, row.id)) {
    const x = tlX(t, W);
    const on = isKeySelected(row.kind, row.id, t);
    ctx.beginPath();
    ctx.moveTo(x, cy - 6);
    ctx.lineTo(x + 6, cy);
    ctx.lineTo(x, cy + 6);
    ctx.lineTo(x - 6, cy);
    ctx.closePath();
    ctx.fillStyle = on ? C['--accent'] : C['--key'];
    ctx.fill();
    if (on) {
      ctx.strokeStyle = C['--fg'];
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
  }
}

// ---- pointer on the timeline

function tlPoint(e) {
  const r = e.currentTarget.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top, W: r.width };
}

function tlDown(e) {
  e.currentTarget.setPointerCapture(e.pointerId);
  if (V.playing) togglePlay(false);
  const { x, y, W } = tlPoint(e);
  const rows = tlRows();
  const i = Math.floor((y - RULER) / ROW);
  if (y > RULER && i < rows.length) {
    const row = rows[i];
    if (x < LBL) {
      tld = { kind: 'label' };
      selectItem(row.kind, row.id);
      return;
    }
    const t = itemKeyTimes(curAnim(), row.kind, row.id).find((kt) => Math.abs(tlX(kt, W) - x) < 7);
    if (t !== undefined) {
      pressKey({ kind: row.kind, id: row.id, t }, e.shiftKey, x);
      return;
    }
  }
  clearKeySel();
  enterAnim();
  tld = { kind: 'scrub' };
  V.time = snapT(tlT(x, W));
  lightRefresh();
}

function pressKey(k, shift, x) {
  if (shift) {
    toggleMulti(k);
    req();
    return;
  }
  const inMulti = V.keysMulti.some((e) => keyRef(e) === keyRef(k));
  if (!inMulti) V.keysMulti = [];
  V.keySel = k;
  V.sel = k.kind === 'event' ? { kind: 'event', t: k.t } : { kind: k.kind, id: k.id };
  // The undo step is taken at the first real move: a plain click changes nothing.
  tld = { kind: 'key', t0: k.t, x0: x, moved: false, multi: inMulti };
  enterAnim();
  V.time = k.t;
  panelRefresh();
}

function tlMove(e) {
  if (!tld || tld.kind === 'label') return;
  const { x, W } = tlPoint(e);
  const nt = snapT(tlT(x, W));
  if (tld.kind === 'scrub') {
    V.time = nt;
    lightRefresh();
    return;
  }
  const ks = V.keySel;
  if (!ks || Math.abs(nt - ks.t) < SAME_T) return;
  if (tld.multi) {
    const dt = nt - ks.t;
    const plan = planMulti(dt);
    if (!plan) return;
    if (!tld.moved) pushUndo();
    moveMulti(dt, plan);
  } else {
    const a = curAnim();
    if (itemKeyTimes(a, ks.kind, ks.id).some((t) => Math.abs(t - nt) < SAME_T)) return;
    if (!tld.moved) pushUndo();
    const tracks = new Set();
    eachItemKey(a, ks.kind, ks.id, ks.t, (key, track) => { key.t = nt; tracks.add(track); });
    for (const track of tracks) track.sort(byTime);
    ks.t = nt;
  }
  V.time = ks.t;
  tld.moved = true;
  lightRefresh();
}

function tlUp() {
  if (!tld) return;
  tld = null;
  fullRefresh();
}

// ---- keyboard

const TOOL_KEYS = { v: 'move', r: 'rotate', s: 'scale', b: 'bone', d: 'deform', i: 'ik', w: 'weights', h: 'pan' };

function isField(el) {
  const tag = el && el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

function stepTime(dir) {
  const d = curAnim().duration;
  V.time = dir > 0 ? Math.min(d, snapT(V.time + 1 / FPS)) : Math.max(0, snapT(V.time - 1 / FPS));
  lightRefresh();
}

function onKeyDown(e) {
  if (isField(e.target)) return;
  const key = (e.key || '').toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  const ctrlActs = { z: () => (e.shiftKey ? redo() : undo()), y: redo, c: copyKeys, v: pasteKeys, a: selectAllKeys };
  if (ctrl && ctrlActs[key]) {
    e.preventDefault();
    ctrlActs[key]();
    return;
  }
  if (key === ' ') {
    e.preventDefault();
    if (typeof spaceDown !== 'undefined') spaceDown = true;
    return;
  }
  if (!ctrl && TOOL_KEYS[key]) {
    setTool(TOOL_KEYS[key]);
    return;
  }
  if (key === 'k') keyNow();
  else if (key === 'delete' || key === 'backspace') deleteKey();
  else if (key === 'arrowright') stepTime(1);
  else if (key === 'arrowleft') stepTime(-1);
}

function deleteKey() {
  if (!deleteMulti() && typeof delSel === 'function') delSel();
}

function onKeyUp(e) {
  if (e.key !== ' ') return;
  const used = typeof spaceUsed !== 'undefined' && spaceUsed;
  if (typeof spaceDown !== 'undefined') spaceDown = false;
  if (typeof spaceUsed !== 'undefined') spaceUsed = false;
  const tag = e.target && e.target.tagName;
  if (!used && !isField(e.target) && tag !== 'BUTTON') togglePlay();
}

function bindTimeline() {
  const on = (id, ev, fn) => $id(id).addEventListener(ev, fn);
  const tl = $id('tl');
  tl.addEventListener('pointerdown', tlDown);
  tl.addEventListener('pointermove', tlMove);
  tl.addEventListener('pointerup', tlUp);
  tl.addEventListener('pointercancel', tlUp);
  on('animSel', 'change', (e) => chooseAnim(Number(e.target.value)));
  on('bAnimNew', 'click', newAnim);
  on('bAnimRen', 'click', () => inlineRename(curAnim()));
  on('bAnimDel', 'click', deleteAnimClick);
  on('animDur', 'change', (e) => setDuration(e.target.value));
  on('loop', 'change', (e) => { V.loop = e.target.checked; });
  on('bKey', 'click', keyNow);
  on('keyCurve', 'change', (e) => chooseCurve(e.target.value));
  on('bCurve', 'click', () => { if ($id('curvePanel').hidden) openCurveEditor(); else $id('curvePanel').hidden = true; });
  on('bCurveClose', 'click', () => { $id('curvePanel').hidden = true; });
  on('bKeyDel', 'click', deleteKeySel);
  on('bLoopFix', 'click', loopFix);
  const cv = $id('curveCv');
  cv.addEventListener('pointerdown', cpDown);
  cv.addEventListener('pointermove', cpMove);
  cv.addEventListener('pointerup', cpUp);
  cv.addEventListener('pointercancel', cpUp);
  document.querySelectorAll('#curvePanel [data-preset]').forEach((b) => b.addEventListener('click', () => chooseCurve(b.dataset.preset)));
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.tarnwick = Object.assign(window.tarnwick || {}, { copyKeys, pasteKeys, selectAllKeys, moveMulti });
}

// The key toolbar, the selected key's curve and the curve editor pop-up.
'use strict';

var CY0 = -0.7, CY1 = 1.7;
function itemKeys(k, which = () => true) {
  const out = [];
  if (k) eachItemKey(curAnim(), k.kind, k.id, k.t, (key, track, K) => { if (which(K)) out.push(key); });
  return out;
}

// The keys a curve shapes: those of the eased kinds (rotate, translate, scale, deform).
function curveKeys() {
  return itemKeys(V.keySel, (K) => K.eased);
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
    setTip('keyInfo', '');
  } else {
    const withCurve = itemKeys(ks).filter((k) => k.c);
    $id('keyCurve').value = withCurve.length ? withCurve[withCurve.length - 1].c : 'smooth';
    const info = T('Clé : ' + rowName(ks.kind, ks.id) + ' à ' + ks.t.toFixed(2) + ' s');
    setText('keyInfo', info);
    setTip('keyInfo', info);
    if (!$id('curvePanel').hidden) drawCurveEditor();
  }
  setText('tTime', V.time.toFixed(2) + ' s');
}

// "bezier" starts from the key's own points (or the smooth ones) and opens the editor.
COMMANDS.chooseCurve = {
  buttons: [['#curvePanel [data-preset]', (b) => b.dataset.preset]],
  undo: true, refresh: 'all',
  can: () => !!V.keySel && curveKeys().length > 0,
  run: (c) => {
    if (c !== 'bezier') { setSelKeyCurve(c); return; }
    setSelKeyCurve('bezier', (selKeyCurve().cb || CURVE_PRESETS.smooth).slice());
    openCurveEditor();
  },
};

COMMANDS.toggleCurveEditor = { label: 'Courbe…', buttons: ['bCurve'], run: () => { if ($id('curvePanel').hidden) openCurveEditor(); else $id('curvePanel').hidden = true; } };
COMMANDS.closeCurveEditor = { label: 'Fermer', buttons: ['bCurveClose'], run: () => { $id('curvePanel').hidden = true; } };

function chooseCurve(c) { return runCommand('chooseCurve', c); }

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
  dragEnd();   // one whose release never came
  if (!V.keySel || !curveKeys().length) return;
  const cv = $id('curveCv');
  const [X, Y] = curvePoint(e);
  const cb = (selKeyCurve().cb || CURVE_PRESETS.smooth).slice();
  const d = (i) => { const [hx, hy] = cMap(cb[2 * i], cb[2 * i + 1], cv.width, cv.height); return Math.hypot(hx - X, hy - Y); };
  beginDrag({ h: d(1) < d(0) ? 1 : 0, cb, at: [X, Y], undo: true }, 'curve');
  cv.setPointerCapture(e.pointerId);
}

// The nearer handle follows the pointer once it has moved.
function cpMove(e) {
  const d = dragOn('curve');
  if (!d) return;
  const cv = $id('curveCv');
  const [X, Y] = curvePoint(e);
  const [x, y] = cUnmap(X, Y, cv.width, cv.height);
  const moved = dragStep(d, [X, Y], () => {
    d.cb[2 * d.h] = Math.max(0, Math.min(1, x));
    d.cb[2 * d.h + 1] = Math.max(CY0, Math.min(CY1, y));
    setSelKeyCurve('bezier', d.cb);
  });
  if (moved) dragShow();
}

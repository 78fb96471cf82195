// Timeline strip: geometry, rows and bindings. Key selections are view state:
// they take no undo step.
'use strict';

var LBL = 150, ROW = 22, RULER = 22;
const ROW_ICON = { event: '♪ ', order: '⇅ ', bone: '◆ ', slot: '● ', con: '⛓ ' };

// ---- refresh words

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
  // The selection's row, even without keys, stands in its item's place: rows never
  // jump when one is picked or keyed, so a scrolled row stays under the pointer.
  const sel = V.sel;
  const shown = (kind, id) => (sel && sel.kind === kind && sel.id === id) || hasItemTracks(a, kind, id);
  for (const b of S.bones) if (shown('bone', b.id)) add('bone', b.id);
  for (const s of S.slots) if (shown('slot', s.id)) add('slot', s.id);
  for (const c of S.cons) if (shown('con', c.id)) add('con', c.id);
  return rows;
}

function rowIsSel(row) {
  const sel = V.sel;
  if (!sel || sel.kind !== row.kind) return false;
  return row.kind === 'event' || row.kind === 'order' || sel.id === row.id;
}

function bindTimeline() {
  const on = (id, ev, fn) => $id(id).addEventListener(ev, fn);
  const tl = $id('tl');
  tl.addEventListener('pointerdown', tlDown);
  tl.addEventListener('pointermove', tlMove);
  tl.addEventListener('pointerup', dragEnd);
  tl.addEventListener('pointercancel', dragEnd);
  tl.addEventListener('wheel', tlWheel, { passive: false });
  on('animSel', 'change', (e) => runCommand('chooseAnim', Number(e.target.value)));
  on('animDur', 'change', (e) => runCommand('setDuration', e.target.value));
  on('loop', 'change', (e) => { V.loop = e.target.checked; });
  on('keyCurve', 'change', (e) => runCommand('chooseCurve', e.target.value));
  const cv = $id('curveCv');
  cv.addEventListener('pointerdown', cpDown);
  cv.addEventListener('pointermove', cpMove);
  cv.addEventListener('pointerup', dragEnd);
  cv.addEventListener('pointercancel', dragEnd);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
}

// The onion controls of the timeline bar: seeing neighbouring frames only makes
// sense while animating, so turning it on switches to Animation mode.
function bindOnion() {
  const box = $id('onion');
  box.addEventListener('change', () => {
    V.onion = box.checked;
    if (V.onion && V.mode !== 'anim') setMode('anim');
    req();
  });
  $id('onionN').addEventListener('change', (e) => { V.onionCount = Number(e.target.value); req(); });
  $id('onionStep').addEventListener('change', (e) => { V.onionStep = Number(e.target.value); req(); });
}

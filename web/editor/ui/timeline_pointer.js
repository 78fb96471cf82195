// Pointer on the timeline: scrub, pick keys, drag one key or a group, drag the rows' scroll bar.
'use strict';

// Its drags (ui/drag.js): {kind "scrub"}, {kind "label"}, {kind "bar", y0, s0, k, view}
// or {kind "key", t0, x0, multi, undo}.

function tlPoint(e) {
  const r = e.currentTarget.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top, W: r.width, H: r.height };
}

function tlDown(e) {
  dragEnd();   // one whose release never came
  e.currentTarget.setPointerCapture(e.pointerId);
  const { x, y, W, H } = tlPoint(e);
  const rows = tlRows();
  const bar = scrollBar(rows.length, W, H);
  // scrolling is only a view: playback goes on
  if (bar && x >= bar.x && y > RULER) { beginDrag(barPress(bar, rows.length, y, H), 'timeline'); return; }
  if (V.playing) togglePlay(false);
  const i = rowAt(y);
  if (i >= 0 && i < rows.length) {
    const row = rows[i];
    if (x < LBL) {
      beginDrag({ kind: 'label' }, 'timeline');
      selectItem(row.kind, row.id);
      selSeenHere();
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
  beginDrag({ kind: 'scrub' }, 'timeline');
  seek(snapT(tlT(x, W)));
  REFRESH.light();
}

function pressKey(k, shift, x) {
  if (shift) {
    toggleMulti(k);
    req();
    return;
  }
  const group = inMulti(k);
  if (!group) V.keysMulti = [];
  V.keySel = k;
  select(k.kind === 'event' ? { kind: 'event', t: k.t } : { kind: k.kind, id: k.id });
  selSeenHere();
  const d = { kind: 'key', t0: k.t, x0: x, multi: group, undo: true };
  if (group && V.keysMulti.length > CLIP_TURN_KEYS) d.release = (r) => { if (r.moved) warmSnapshots(); };
  beginDrag(d, 'timeline');
  enterAnim();
  seek(k.t);
  REFRESH.panels();
  if (group) groupAhead(d);
}

// A group's keys by track and the step's snapshot are found after the press, each
// in a turn of its own, so that the first move only moves.
function groupAhead(d) {
  setTimeout(() => {
    if (drag !== d || d.moved) return;
    pickedTracks(curAnim());
    setTimeout(() => { if (drag === d && !d.moved) d.ahead = undoAhead(); }, 0);
  }, 0);
}

function tlMove(e) {
  const d = dragOn('timeline');
  if (!d || d.kind === 'label') return;
  const { x, y, W, H } = tlPoint(e);
  if (d.kind === 'bar') { barMove(d, y, H); return; }
  const nt = snapT(tlT(x, W));
  if (d.kind === 'scrub') {
    seek(nt);
    return;
  }
  const ks = V.keySel;
  if (!ks || Math.abs(nt - ks.t) < SAME_T) return;
  if (d.multi) {
    const dt = nt - ks.t;
    const plan = planMulti(dt);
    if (!plan) return;
    dragStep(d, null, () => moveMulti(dt, plan));
    picksFollow(plan);
  } else {
    const a = curAnim();
    if (itemKeyTimes(a, ks.kind, ks.id).some((t) => Math.abs(t - nt) < SAME_T)) return;
    dragStep(d, null, () => {
      const tracks = new Set();
      eachItemKey(a, ks.kind, ks.id, ks.t, (key, track) => { key.t = nt; tracks.add(track); });
      for (const track of tracks) track.sort(byTime);
      ks.t = nt;
    });
  }
  seek(ks.t);   // the panels follow the playhead once a frame
}

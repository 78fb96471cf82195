// Path and mask handles: points and curve handles moved with the move tool.
'use strict';

function ptHandles(s, att, pose) {
  const W = pose.world[s.bone] || M.I;
  const out = [], box = stageBox();
  const at = (k, i, x, y) => { const p = M.ap(W, x, y); out.push({ k, i, s: w2s([p.x, p.y], box) }); };
  (att.pts || []).forEach((p, i) => {
    at('p', i, p.x, p.y);
    if (!attIs(att, 'curve')) return;
    const hx = numOr(p.hx, 0), hy = numOr(p.hy, 0);
    at('h1', i, p.x + hx, p.y + hy);
    at('h0', i, p.x - hx, p.y - hy);
  });
  return out;
}

function selectedSlot() {
  return V.sel && V.sel.kind === 'slot' ? slotById(V.sel.id) : null;
}

// The handle of the selected path or mask under a press of the move tool (Setup mode), or null.
function pointPress(sx, sy) {
  if (V.mode !== 'setup') return null;
  const s = selectedSlot();
  if (!s) return null;
  const pose = computePose(false, 0);
  const att = shownAtt(pose, s);
  if (!attIs(att, 'points')) return null;
  let best = null, bestD = 10;
  for (const h of ptHandles(s, att, pose)) {
    const d = Math.hypot(sx - h.s[0], sy - h.s[1]);
    if (d <= bestD && (!best || d < bestD)) { best = h; bestD = d; }
  }
  if (!best) return null;
  return { kind: 'pt', moved: false, s, att, h: best, inv: M.inv(pose.world[s.bone] || M.I), undo: true, quiet: true, move: pointMove };
}

function pointMove(d, w) {
  const { att, h, inv } = d;
  const p = att.pts[h.i];
  if (!p) return;
  const l = M.ap(inv, w[0], w[1]);
  if (h.k === 'p') { p.x = r2(l.x); p.y = r2(l.y); }
  else if (h.k === 'h1') { p.hx = r2(l.x - p.x); p.hy = r2(l.y - p.y); }
  else { p.hx = r2(p.x - l.x); p.hy = r2(p.y - l.y); }
  req();
}

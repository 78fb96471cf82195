// Animation checks of qaRun, sampled frame by frame: gaps opening at joints,
// limbs sliding off, meshes folding over, jerks; then rotation limits, volume,
// the loop and the symbol cell.
'use strict';

function qaAnimEmpty(A) {
  const none = (m) => !m || !Object.keys(m).length;
  return none(A.bones) && none(A.slots) && none(A.deform) && none(A.color) && !(A.drawOrder && A.drawOrder.length);
}

function qaFrameCount(duration) {
  return Math.max(12, Math.min(60, Math.round(20 * duration)));
}

// A scale key that changes the piece's area: squash and stretch must keep it near 1.
function qaVolumeOff(k) {
  const x = k.x, y = k.y;
  return x > 0.05 && y > 0.05 && (x * y > 1.45 || x * y < 0.62) && Math.abs(x - y) > 0.08;
}

// The animation's name goes with its index, so a record outlives no rename or deletion.
function qaAnimFix(type, an, fields) {
  return Object.assign({ type, anim: an, animName: S.anims[an].name }, fields);
}

// Small slack so that values exactly at a threshold stay unreported.
var QA_EPS = 1e-9;

function qaRefSigns(P0) {
  const ref = new Map();
  for (const s of S.slots) {
    const att = qaSetupAtt(s);
    if (attIs(att, 'deformable')) ref.set(s.id, { att, signs: qaSigns(att, meshWorld(s, att, P0)) });
  }
  return ref;
}

// Yields between frames and between the checks, where the page may take a turn.
function* qaAnimChecks(X, an) {
  const A = S.anims[an];
  const anim = A.name;
  if (qaAnimEmpty(A)) {
    X.out.add('empty', { anim: an, t: 0 }, { anim });
    return;
  }
  const T = A.duration, nF = qaFrameCount(T);
  const st = { gaps: new Map(), detach: new Map(), folds: new Map(), ref: qaRefSigns(X.P0), sim: physBones() };
  // The frames play as a game plays them from a stop, physics included, on a clock of their own.
  const run = physRun();
  let prev = null;
  for (let f = 0; f <= nF; f++) {
    const t = T * f / nF;
    const P = computePose(true, t, { anim: A, phys: f ? T / nF : 0, physRun: run });
    const C = qaCtx(P);
    qaFrameJoints(X, st, P, C, t);
    qaFrameFolds(st, P, C, t);
    if (prev) qaFrameJerks(X, an, prev, P, t, T / nF * 30, st.sim);
    prev = P;
    yield;
  }
  qaAnimItems(X, an, st);
  yield;
  qaKeyChecks(X, an);
  qaShownKeys(X, an);
  yield;
  // Whether the keys loop: physics never comes back to where it started.
  if (qaIsLoop(an)) qaLoopCheck(X, an, computePose(true, 0, { anim: A }), computePose(true, T, { anim: A }));
  yield;
  qaCellCheck(X, an, nF);
}

function qaFrameJoints(X, st, P, C, t) {
  X.joints.forEach(({ j, g }, k) => {
    if (j.soft) return;
    const ce = j.child.map((s) => C.by[s.id]).filter(Boolean);
    const pe = j.parent.map((s) => C.by[s.id]).filter(Boolean);
    if (!ce.length || !pe.length) return;
    const PW = P.world[j.p.id] || M.I;
    const all = ce.concat(pe);
    let lost = 0, sx = 0, sy = 0;
    for (const pt of g.pts) {
      const x = PW[0] * pt.lp[0] + PW[2] * pt.lp[1] + PW[4], y = PW[1] * pt.lp[0] + PW[3] * pt.lp[1] + PW[5];
      if (qaCov(all, x, y)) continue;
      lost++; sx += x; sy += y;
    }
    const fr = lost / (g.pts.length || 1);
    const gap = st.gaps.get(k);
    if (fr > 0.06 && (!gap || fr > gap.fr)) st.gaps.set(k, { fr, t, at: [sx / lost, sy / lost] });
    const q = M.ap(PW, g.jp[0], g.jp[1]);
    const o = qaOrigin(P, j.b.id) || [q.x, q.y];
    const dd = Math.hypot(q.x - o[0], q.y - o[1]);
    const det = st.detach.get(k);
    if (dd > Math.max(4, 0.6 * g.r) + QA_EPS && (!det || dd > det.dd)) st.detach.set(k, { dd, t, at: [q.x, q.y] });
  });
}

function qaFrameFolds(st, P, C, t) {
  for (const s of S.slots) {
    const ref = st.ref.get(s.id);
    if (!ref || st.folds.has(s.id)) continue;
    const att = attOf(s, P.att[s.id]);
    if (!attIs(att, 'deformable') || att !== ref.att) continue;
    const e = C.by[s.id];
    const v = e ? e.mesh : meshWorld(s, att, P);
    const now = qaSigns(att, v);
    for (let k = 0; k < now.length; k++) {
      if (!now[k] || !ref.signs[k] || now[k] === ref.signs[k]) continue;
      const tr = att.tris, a = 2 * tr[3 * k], b = 2 * tr[3 * k + 1], c = 2 * tr[3 * k + 2];
      st.folds.set(s.id, { t, at: [(v[a] + v[b] + v[c]) / 3, (v[a + 1] + v[b + 1] + v[c + 1]) / 3] });
      break;
    }
  }
}

// Simulated bones are left out: their jumps come from no key.
function qaFrameJerks(X, an, prev, P, t, dt, sim) {
  for (const b of S.bones) {
    if (b.parent == null || sim.has(b.id)) continue;
    const L = P.local[b.id], Q = prev.local[b.id];
    if (!L || !Q) continue;
    const rot = Math.abs(wrapDeg(L.rotation - Q.rotation)) / dt;
    const pos = Math.hypot(L.x - Q.x, L.y - Q.y) / dt;
    if (!(rot > 28 || pos > 0.1 * X.RI.H)) continue;
    X.out.add('pop', { anim: an, t, bone: b.id, at: qaOrigin(P, b.id) }, { bone: b.name, t, anim: S.anims[an].name });
  }
}

function qaAnimItems(X, an, st) {
  const anim = S.anims[an].name;
  const joint = (k) => X.joints[k];
  for (const [k, gap] of st.gaps) {
    const { j } = joint(k);
    const flat = X.out.items.find((i) => i.kind === 'flat' && i.bone === j.b.id);
    const fix = flat ? flat.fix : qaAnimFix('soften', an, { bone: j.b.id });
    X.out.add('gap', { anim: an, t: gap.t, at: gap.at, slot: j.child[0].id, bone: j.b.id, fix },
      { bone: j.b.name, child: j.child[0].name, parent: j.parent[0].name, t: gap.t, anim, pct: Math.round(gap.fr * 100) });
  }
  for (const [k, det] of st.detach) {
    const { j } = joint(k);
    X.out.add('detach', { anim: an, t: det.t, at: det.at, slot: j.child[0].id, bone: j.b.id, fix: qaAnimFix('untranslate', an, { bone: j.b.id }) },
      { child: j.child[0].name, parent: j.parent[0].name, px: Math.round(det.dd), t: det.t, anim, bone: j.b.name });
  }
  for (const [id, fold] of st.folds) {
    const s = slotById(id);
    X.out.add('flip', { anim: an, t: fold.t, at: fold.at, slot: id, bone: s.bone, fix: qaAnimFix('soften', an, { bone: s.bone }) },
      { piece: s.name, t: fold.t, anim });
  }
}

function qaKeyChecks(X, an) {
  const A = S.anims[an];
  const body = X.RI.body;
  for (const id of Object.keys(A.bones)) {
    const b = boneById(id), tr = A.bones[id];
    if (!b || b.parent == null || b === body || !tr) continue;
    const rot = Array.isArray(tr.rotate) ? tr.rotate : [];
    if (!rot.length) continue;
    const mx = Math.max(...rot.map((k) => Math.abs(numOr(k.v, 0))));
    const lim = X.RI.limit(id);
    if (!(mx > 1.15 * lim + QA_EPS)) continue;
    const k = rot.find((key) => Math.abs(numOr(key.v, 0)) === mx);
    X.out.add('limit', { anim: an, t: k.t, bone: id, at: qaOrigin(X.P0, id), fix: qaAnimFix('clamp', an, { bone: id, lim }) },
      { bone: b.name, deg: Math.round(mx), lim, anim: A.name });
  }
  for (const id of Object.keys(A.bones)) {
    const tr = A.bones[id];
    const k = tr && Array.isArray(tr.scale) ? tr.scale.find(qaVolumeOff) : null;
    if (!k || !boneById(id)) continue;
    X.out.add('volume', { anim: an, t: k.t, bone: id, fix: qaAnimFix('volume', an, { bone: id }) },
      { bone: qaBoneName(id), t: k.t, sx: k.x, sy: k.y });
  }
}

// A key showing a picture the piece does not hold draws nothing from then on.
function qaShownKeys(X, an) {
  const A = S.anims[an];
  for (const id of Object.keys(A.slots || {})) {
    const s = slotById(id), track = A.slots[id];
    if (!s || !Array.isArray(track)) continue;
    for (const k of track) {
      if (!k || k.name == null || slotHolds(s, k.name)) continue;
      X.out.add('lost', { anim: an, t: k.t, slot: id, image: k.name }, { piece: s.name, image: k.name, t: k.t, anim: A.name });
    }
  }
}

function qaLoopCheck(X, an, P0, P1) {
  const A = S.anims[an];
  const differs = (a, b) => Math.abs(wrapDeg(a.rotation - b.rotation)) > 1 || Math.hypot(a.x - b.x, a.y - b.y) > 1.5 ||
    Math.abs(a.scaleX - b.scaleX) > 0.01 || Math.abs(a.scaleY - b.scaleY) > 0.01;
  const b = S.bones.find((x) => P0.local[x.id] && P1.local[x.id] && differs(P0.local[x.id], P1.local[x.id]));
  if (!b) return;
  X.out.add('loop', { anim: an, t: A.duration, bone: b.id, fix: qaAnimFix('loop', an) }, { anim: A.name, bone: b.name });
}

function qaCellCheck(X, an, nF) {
  const c = S.cell;
  if (!c || !(c.w > 0)) return;
  const B = animBounds(an, Math.min(40, nF));
  const ov = Math.max((c.x - c.w / 2) - B.x0, B.x1 - (c.x + c.w / 2), (c.y - c.h / 2) - B.y0, B.y1 - (c.y + c.h / 2));
  if (!(ov > 2)) return;
  X.out.add('cell', { anim: an, t: 0 }, { anim: S.anims[an].name, px: Math.round(ov), w: c.w, h: c.h });
}

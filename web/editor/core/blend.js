// How the blend preview mixes the chosen animation ("from") into the current one,
// as a game's animation state mixes an animation that has ended into the one
// queued after it: the current one weighs alpha; attachments, draw order and IK
// bend come from it alone (else the setup); a rotation keeps turning the way it
// started across frames; a scale takes the current one's sign at once.
'use strict';

// Per bone, the running total of a blended rotation and the last difference,
// kept across frames (a game keeps them per rotation timeline). `step` is the
// frame they were last written for, so a redraw of the same frame reads them
// back instead of stepping them again; `out` holds that frame's rotations.
function newSpin() {
  return { step: -1, first: true, T: new Float64Array(0), D: new Float64Array(0), out: new Float64Array(0) };
}

function spinFit(sp, n) {
  if (sp.T.length === n) return;
  sp.T = new Float64Array(n); sp.D = new Float64Array(n); sp.out = new Float64Array(n);
  sp.first = true;
}

// The total turn for a difference d (degrees) between the two rotations: the
// shorter way on the first blended frame, then the same way round while the
// difference crosses ±180°, as the runtime's rotation mix does. sp null: no
// history (the shorter way).
function spinTotal(sp, i, d) {
  const diff = d - Math.ceil(d / 360 - 0.5) * 360;
  const first = !sp || sp.first;
  let total;
  if (diff === 0) total = first ? 0 : sp.T[i];
  else {
    const lastTotal = first ? 0 : sp.T[i], lastDiff = first ? diff : sp.D[i];
    const loops = lastTotal - (lastTotal % 360), cur = diff >= 0;
    let dir = lastTotal >= 0;
    total = diff + loops;
    if (Math.abs(lastDiff) <= 90 && Math.sign(lastDiff) !== Math.sign(diff)) {
      if (Math.abs(lastTotal - loops) > 180) { total += 360 * Math.sign(lastTotal); dir = cur; }
      else if (loops !== 0) total -= 360 * Math.sign(lastTotal);
      else dir = cur;
    }
    if (dir !== cur) total += 360 * Math.sign(lastTotal);
  }
  if (sp) { sp.T[i] = total; sp.D[i] = diff; }
  return total;
}

// Bone i's rotation from its setup U, C the current animation's offset, F from's,
// in a game's steps: keyed in both, from's set at full weight, then turned toward
// the current one's by a; in from alone, mixed out from the setup by 1 − a; in the
// current one alone, from the setup by a. A weight of 1 sets the value without
// touching the totals, as in a game.
function blendTurn(sp, i, U, C, F, hasC, hasF, a) {
  if (!hasC && !hasF) return U;
  const w = hasC ? a : 1 - a, base = hasC && hasF ? U + F : U, to = U + (hasC ? C : F);
  if (w === 1) return hasC && hasF ? base + (to - base) : to;
  return base + spinTotal(sp, i, to - base) * w;
}

function signOf(v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A translation from its setup U, in the same steps.
function blendMove(U, C, F, hasC, hasF, a) {
  if (hasC && hasF) { const h = U + F; return h + (U + C - h) * a; }
  if (hasF) return U + F * (1 - a);
  return hasC ? U + C * a : U;
}

// A scale from its setup U and the keyed factors: mixed out, it keeps the sign of
// the value it leaves; mixed in, it takes the sign of the one it goes to at once.
function blendScale(U, C, F, hasC, hasF, a) {
  if (hasF && !hasC) return U + (Math.abs(F * U) * signOf(U) - U) * (1 - a);
  if (!hasC) return U;
  const from = hasF ? F * U : U, x = C * U, b = Math.abs(from) * signOf(x);
  return b + (x - b) * a;
}

// The bones' values blended into O, five per bone (rotation, x, y, scaleX, scaleY),
// from the current animation's offsets O and from's Q by X.alpha, each from its
// setup in bones. The plans say which channels each animation keys.
function blendBones(O, Q, X, plan, planX, bones) {
  const a = X.alpha, n = bones.length, c = plan.bn, f = planX.bn;
  let sp = X.spin || null;
  if (sp) {
    spinFit(sp, n);
    if (sp.step === X.step) sp = { reuse: sp };
  }
  for (let i = 0, o = 0; i < n; i++, o += 5) {
    const b = bones[i], h = 3 * i;
    if (sp && sp.reuse) O[o] = sp.reuse.out[i];
    else {
      O[o] = blendTurn(sp, i, b.rotation, O[o], Q[o], c[h] > 0, f[h] > 0, a);
      if (sp) sp.out[i] = O[o];
    }
    O[o + 1] = blendMove(b.x, O[o + 1], Q[o + 1], c[h + 1] > 0, f[h + 1] > 0, a);
    O[o + 2] = blendMove(b.y, O[o + 2], Q[o + 2], c[h + 1] > 0, f[h + 1] > 0, a);
    O[o + 3] = blendScale(b.scaleX, O[o + 3], Q[o + 3], c[h + 2] > 0, f[h + 2] > 0, a);
    O[o + 4] = blendScale(b.scaleY, O[o + 4], Q[o + 4], c[h + 2] > 0, f[h + 2] > 0, a);
  }
  if (sp && !sp.reuse) { sp.step = X.step; sp.first = false; }
}

// Which deforms of the attachment att that slot j shows count in the blend: 1,
// from's; 2, the current one's. As in a game, from is applied first and its
// attachment keys switch the slot (which drops its deform), then the current
// animation, whose own attachment keys switch it back: each deform applies only
// while the slot shows that very mesh. So where from shows another piece and the
// current one keys none there, the mesh stays undeformed. Where from keys none,
// the slot shows what it showed on the frame before (X.seen). Keys past an
// animation's end do not count: a game never has them.
function blendDeformOf(plan, planX, j, slot, att, X) {
  const keyed = (P) => !!(P.att[j] && P.att[j].length && P.att[j][0].t <= P.A.duration + SAME_T);
  const before = X.seen && X.seen.prev[j] !== undefined ? X.seen.prev[j] : slot.attachment;
  if ((keyed(planX) ? attAt(planX, j, slot, X.t) : before) === att) return 3;
  return keyed(plan) ? 2 : 0;
}

// What slot j shows on the blend's frame X.step; the frame after reads it back.
function noteShown(X, j, att) {
  const seen = X.seen;
  if (!seen) return;
  if (seen.step !== X.step) { seen.prev = seen.cur; seen.cur = []; seen.step = X.step; }
  seen.cur[j] = att;
}

// Deform offsets: from's (or none, 0) toward the current one's by a; lists of
// unequal length count 0 where they end. Null when neither has any.
function blendDeform(C, F, a, out) {
  if (!C && !F) return null;
  const c = C || [], f = F || [], n = Math.max(c.length, f.length);
  const o = out && out.length === n && out !== f ? out : new Array(n);
  for (let k = 0; k < n; k++) {
    const fk = f[k] || 0;
    o[k] = fk + ((c[k] || 0) - fk) * a;
  }
  return o;
}

// A constraint's values into C, C the current animation's, F from's, U the setup's,
// in a game's steps: keyed in both, from's set from the setup at full weight, then
// moved toward the current one's by a; keyed in from alone, from's mixed out from
// the setup by 1 − a; in the current one alone, it from the setup by a. The order of
// the steps matters to the last bit, which degenerate rigs and physics make seen.
// The fields its keys hold (an IK's bend) are the current one's.
function blendCon(C, F, U, a, held, inC, inF) {
  if (!inF) return inC ? mixFromSetup(C, C, U, a, held) : C;
  if (!inC) return mixFromSetup(C, F, U, 1 - a, held);
  for (const f in C) {
    if (held.includes(f) || typeof C[f] !== 'number' || typeof F[f] !== 'number') continue;
    const h = U[f] + (F[f] - U[f]);
    C[f] = h + (C[f] - h) * a;
  }
  return C;
}

// V's values mixed from the setup's U by w, into C.
function mixFromSetup(C, V, U, w, held) {
  for (const f in C) {
    if (held.includes(f) || typeof V[f] !== 'number' || typeof U[f] !== 'number') continue;
    C[f] = U[f] + (V[f] - U[f]) * w;
  }
  return C;
}

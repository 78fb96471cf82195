// Drawing to rig, the pixel half of preparing a drawing: joint names and checks,
// white background to transparency, the far arm drawn apart, the drawing memory
// key and the attaching of a separate arm. Works on RGBA bytes; no DOM.
'use strict';

var RIG_PTS = ['head_top', 'neck', 'chest', 'pelvis', 'shoulder_l', 'elbow_l', 'wrist_l', 'hand_l',
  'shoulder_r', 'elbow_r', 'wrist_r', 'hand_r', 'hip_l', 'knee_l', 'ankle_l', 'toe_l',
  'hip_r', 'knee_r', 'ankle_r', 'toe_r'];
var RIG_ARM_PTS = ['arm_shoulder', 'arm_elbow', 'arm_wrist', 'arm_hand'];
// Largest number of objects and outline points read from an answer: enough for
// any drawing, and a hostile answer cannot make the polygon fills run for ever.
var RIG_MAX_PROPS = 16;
var RIG_MAX_POLY = 40;

function isPair(v) {
  return Array.isArray(v) && v.length === 2 && Number.isFinite(v[0]) && Number.isFinite(v[1]);
}

function rigPtsOk(p) {
  return !!p && typeof p === 'object' && RIG_PTS.every((n) => isPair(own(p, n)));
}

// Coordinates from the model drive loops and allocations: every point is kept
// within the drawing and a small margin around it.
function rigMargin(W, H) { return Math.max(4, Math.round(0.02 * Math.max(W, H))); }
function clampPoint(v, W, H) {
  const m = rigMargin(W, H);
  return [Math.max(-m, Math.min(W - 1 + m, v[0])), Math.max(-m, Math.min(H - 1 + m, v[1]))];
}
function clampPts(p, W, H) {
  const out = dict();
  for (const n of RIG_PTS) out[n] = clampPoint(p[n], W, H);
  return out;
}

// The far arm's side: "g" (image left, joints _l) or "d".
function backSide(backArm, pose) {
  if (backArm === 'l') return 'g';
  if (backArm === 'r') return 'd';
  return pose === 'tq_g' ? 'g' : 'd';
}

// The objects of a joint answer whose outline has at least 3 points.
function propsOf(ans, W, H) {
  const list = ans && Array.isArray(ans.props) ? ans.props : [];
  const out = [];
  for (const pr of list) {
    if (out.length === RIG_MAX_PROPS) break;
    const poly = pr && Array.isArray(pr.poly) ? pr.poly : null;
    if (!poly || poly.length < 3 || !poly.every(isPoint)) continue;
    out.push({ name: typeof pr.name === 'string' ? pr.name : '', poly: poly.slice(0, RIG_MAX_POLY).map((v) => clampPoint(v, W, H)) });
  }
  return out;
}

// ---- components and the far arm drawn apart

// 4-connected components of the pixels that pass `inside(p)`, labelled from 1 in
// scan order: the label map and per label its pixel count and bounding box.
function components(W, H, inside) {
  const N = W * H;
  const lab = new Int32Array(N);
  const comps = [];
  for (let s = 0; s < N; s++) {
    if (lab[s] || !inside(s)) continue;
    const c = { id: comps.length + 1, n: 0, x0: W, y0: H, x1: -1, y1: -1 };
    comps.push(c);
    flood4(W, H, [s], inside, lab, c.id, (p) => {
      const x = p % W, y = (p - x) / W;
      c.n++;
      if (x < c.x0) c.x0 = x;
      if (x > c.x1) c.x1 = x;
      if (y < c.y0) c.y0 = y;
      if (y > c.y1) c.y1 = y;
    });
  }
  return { lab, comps };
}

function boxGap(a, b) {
  const gx = Math.max(0, a.x0 - b.x1, b.x0 - a.x1);
  const gy = Math.max(0, a.y0 - b.y1, b.y0 - a.y1);
  return Math.hypot(gx, gy);
}
function boxSize(c) { return Math.max(c.x1 - c.x0, c.y1 - c.y0) + 1; }

// The separate-arm mask of a drawing, or null.
function findArmMask(d, W, H) {
  const { lab, comps } = components(W, H, (p) => seenAt(d, p));
  if (comps.length < 2) return null;
  const bySize = comps.slice().sort((a, b) => b.n - a.n);
  const body = bySize[0], arm = bySize[1];
  if (arm.n < 0.02 * body.n || boxSize(arm) < 0.15 * boxSize(body)) return null;
  const withArm = new Uint8Array(comps.length + 1);
  withArm[arm.id] = 1;
  for (const c of bySize.slice(2)) if (boxGap(c, arm) < boxGap(c, body)) withArm[c.id] = 1;
  const mask = new Uint8Array(W * H);
  for (let p = 0; p < mask.length; p++) if (withArm[lab[p]]) mask[p] = 1;
  return { mask };
}

// ---- the drawing memory key

// Two 32-bit hashes over every third byte of the RGBA bytes.
function drawHashes(d) {
  let h1 = 2166136261 | 0, h2 = 19088743;
  for (let i = 0; i < d.length; i += 3) {
    h1 = Math.imul(h1 ^ d[i], 16777619);
    h2 = Math.imul(h2 ^ d[i], 2246822519 | 0);
  }
  return [h1 >>> 0, h2 >>> 0];
}

function drawKey(d, W, H, pose, passes) {
  const [h1, h2] = drawHashes(d);
  const tail = String(pose) + '_' + String(passes);
  return 'm' + W + 'x' + H + '_' + h1.toString(16) + h2.toString(16) + '_' + tail.replace(/[^A-Za-z0-9_]/g, '');
}

// ---- attaching a separately drawn far arm

function blit(src, W, H, dst, W2, H2, ox, oy) {
  for (let y = 0; y < H; y++) {
    const ty = y + oy;
    if (ty < 0 || ty >= H2) continue;
    for (let x = 0; x < W; x++) {
      const tx = x + ox;
      if (tx < 0 || tx >= W2) continue;
      const s = 4 * (y * W + x), t = 4 * (ty * W2 + tx);
      dst[t] = src[s]; dst[t + 1] = src[s + 1]; dst[t + 2] = src[s + 2]; dst[t + 3] = src[s + 3];
    }
  }
}

// The body and the separate arm as two pictures of one new size, the arm moved
// onto its shoulder, and the joints and objects moved with them. null when the
// answer lacks an arm point or when the two would need more than three times the
// drawing's size.
function attachArm(d, W, H, mask, ans, pts, back, props) {
  if (!RIG_ARM_PTS.every((n) => isPoint(ans[n]))) return null;
  const arm = dict();
  for (const n of RIG_ARM_PTS) arm[n] = clampPoint(ans[n], W, H);
  const s = back === 'g' ? 'l' : 'r';
  const dx = Math.round(pts['shoulder_' + s][0] - arm.arm_shoulder[0]);
  const dy = Math.round(pts['shoulder_' + s][1] - arm.arm_shoulder[1]);
  const bodyPx = new Uint8ClampedArray(d.length), armPx = new Uint8ClampedArray(d.length);
  for (let p = 0; p < W * H; p++) {
    const to = mask[p] ? armPx : bodyPx;
    for (let c = 0; c < 4; c++) to[4 * p + c] = d[4 * p + c];
  }
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  growAlphaBox(bodyPx, W, H, box);
  growAlphaBox(armPx, W, H, box, dx, dy);
  if (!(box.x1 >= box.x0)) return null;
  const ox = 4 - box.x0, oy = 4 - box.y0;
  const W2 = box.x1 - box.x0 + 9, H2 = box.y1 - box.y0 + 9;
  if (W2 > 3 * W || H2 > 3 * H) return null;
  const body = new Uint8ClampedArray(4 * W2 * H2), armOut = new Uint8ClampedArray(4 * W2 * H2);
  blit(bodyPx, W, H, body, W2, H2, ox, oy);
  blit(armPx, W, H, armOut, W2, H2, ox + dx, oy + dy);
  const moved = dict();
  for (const n of RIG_PTS) moved[n] = [pts[n][0] + ox, pts[n][1] + oy];
  ['shoulder', 'elbow', 'wrist', 'hand'].forEach((j) => {
    const a = arm['arm_' + j];
    moved[j + '_' + s] = [a[0] + dx + ox, a[1] + dy + oy];
  });
  const movedProps = props.map((pr) => ({ name: pr.name, poly: pr.poly.map((v) => [v[0] + ox, v[1] + oy]) }));
  return { W: W2, H: H2, body, arm: armOut, pts: moved, props: movedProps };
}

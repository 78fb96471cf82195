// Small drawings for the drawing-to-rig tests, painted into RGBA bytes: flat
// colours with dark outlines, a front-view figure and a three-quarter figure with
// its far arm drawn apart and a sabre, each with its joints.
'use strict';

const INK = [25, 25, 30, 255];
const SKIN = [240, 200, 160, 255];
const DRESS = [60, 90, 200, 255];
const SLEEVE = [200, 50, 50, 255];
const LEGS = [90, 70, 50, 255];
const STEEL = [170, 175, 185, 255];

function picture(W, H, bg = [0, 0, 0, 0]) {
  const d = new Uint8ClampedArray(4 * W * H);
  for (let p = 0; p < W * H; p++) d.set(bg, 4 * p);
  return { W, H, d };
}

// Shapes are predicates of (x, y, pad): pad widens them, for the outline.
const disc = (cx, cy, r) => (x, y, pad) => Math.hypot(x - cx, y - cy) <= r + pad;
const rect = (x0, y0, x1, y1) => (x, y, pad) => x >= x0 - pad && x <= x1 + pad && y >= y0 - pad && y <= y1 + pad;
function capsule(a, b, r) {
  return (x, y, pad) => {
    const dx = b[0] - a[0], dy = b[1] - a[1], L2 = dx * dx + dy * dy;
    const t = L2 ? Math.max(0, Math.min(1, ((x - a[0]) * dx + (y - a[1]) * dy) / L2)) : 0;
    return Math.hypot(x - a[0] - t * dx, y - a[1] - t * dy) <= r + pad;
  };
}
const union = (...shapes) => (x, y, pad) => shapes.some((s) => s(x, y, pad));

// rgba: a colour, or a function of (x, y) giving it.
function paint(pic, shape, rgba, pad = 0) {
  for (let y = 0; y < pic.H; y++) {
    for (let x = 0; x < pic.W; x++) {
      if (shape(x, y, pad)) pic.d.set(typeof rgba === 'function' ? rgba(x, y) : rgba, 4 * (y * pic.W + x));
    }
  }
}
// A flat colour shaded as a drawing's own colours are: a few steps of the 5-bit
// colour bins, in small blocks (the skin stays well apart from the steel).
const shaded = (c) => (x, y) => [c[0] - 8 * ((x >> 1) & 3), c[1] + 8 * ((y >> 1) % 3), c[2], 255];
// The shape in its colour inside a dark outline `w` pixels wide.
function inked(pic, shape, rgba, w = 2) {
  paint(pic, shape, INK, w);
  paint(pic, shape, rgba);
}

function legs(pic, j) {
  for (const s of ['l', 'r']) {
    inked(pic, union(capsule(j['hip_' + s], j['knee_' + s], 6), capsule(j['knee_' + s], j['ankle_' + s], 5),
      capsule(j['ankle_' + s], j['toe_' + s], 4)), LEGS);
  }
}
function arm(pic, j, s, shade) {
  const at = (n) => j[n + '_' + s];
  inked(pic, union(capsule(at('shoulder'), at('elbow'), 6), capsule(at('elbow'), at('wrist'), 5)), shade ? shaded(SLEEVE) : SLEEVE);
  inked(pic, capsule(at('wrist'), at('hand'), 5), shade ? shaded(SKIN) : SKIN);
}

// Front view, 140 x 210: head, dress, two red sleeves with hands, two legs.
function frontFigure(bg) {
  const j = {
    head_top: [70, 12], neck: [70, 44], chest: [70, 54], pelvis: [70, 110],
    shoulder_l: [50, 56], elbow_l: [36, 84], wrist_l: [28, 108], hand_l: [25, 120],
    shoulder_r: [90, 56], elbow_r: [104, 84], wrist_r: [112, 108], hand_r: [115, 120],
    hip_l: [61, 118], knee_l: [59, 152], ankle_l: [58, 186], toe_l: [50, 194],
    hip_r: [79, 118], knee_r: [81, 152], ankle_r: [82, 186], toe_r: [90, 194],
  };
  const pic = picture(140, 210, bg);
  legs(pic, j);
  inked(pic, rect(52, 48, 88, 122), DRESS);
  arm(pic, j, 'l');
  arm(pic, j, 'r');
  inked(pic, disc(70, 30, 17), SKIN);
  return { ...pic, pts: j };
}

// Three-quarter view looking left, 190 x 210: the near arm (image left, "g") on
// the body over a sabre at the hip, the far arm ("d") drawn apart on the right.
// The arms are shaded, so the far arm's colours can model the near sleeve;
// `flat`: in flat colours.
function threeQuarterFigure({ flat = false } = {}) {
  const j = {
    head_top: [62, 12], neck: [62, 44], chest: [62, 54], pelvis: [62, 110],
    shoulder_l: [46, 58], elbow_l: [40, 80], wrist_l: [48, 96], hand_l: [56, 104],
    shoulder_r: [80, 58], elbow_r: [80, 58], wrist_r: [80, 58], hand_r: [80, 58],
    hip_l: [54, 118], knee_l: [52, 152], ankle_l: [51, 186], toe_l: [43, 194],
    hip_r: [70, 118], knee_r: [72, 152], ankle_r: [73, 186], toe_r: [83, 194],
  };
  const armApart = { arm_shoulder: [150, 40], arm_elbow: [150, 70], arm_wrist: [152, 96], arm_hand: [153, 108] };
  const pic = picture(190, 210);
  legs(pic, j);
  inked(pic, rect(44, 48, 80, 122), DRESS);
  inked(pic, rect(30, 98, 96, 102), STEEL, 1); // the sabre across the belly, under the hand
  const far = { shoulder_r: armApart.arm_shoulder, elbow_r: armApart.arm_elbow, wrist_r: armApart.arm_wrist, hand_r: armApart.arm_hand };
  arm(pic, far, 'r', !flat);
  arm(pic, j, 'l', !flat);
  inked(pic, disc(62, 30, 17), SKIN);
  return { ...pic, pts: j, armApart, props: [{ name: 'sabre', poly: [[28, 96], [98, 96], [98, 104], [28, 104]] }] };
}

// The three-quarter figure as genRig hands it over: its far arm moved onto the
// shoulder by `attachArm` of the loaded scripts `ctx`; ox, oy: the shift of the drawing.
function attachedFigure(ctx, look) {
  const q = threeQuarterFigure(look);
  const { mask } = ctx.findArmMask(q.d, q.W, q.H);
  const j = ctx.attachArm(q.d, q.W, q.H, mask, q.armApart, q.pts, 'd', q.props);
  return { W: j.W, H: j.H, d: j.body, pts: j.pts, arm: j.arm, props: j.props, ox: j.pts.neck[0] - q.pts.neck[0], oy: j.pts.neck[1] - q.pts.neck[1] };
}

// The figure k times larger (nearest pixel), its points with it.
function scaledFigure(fig, k) {
  const W = Math.round(fig.W * k), H = Math.round(fig.H * k), d = new Uint8ClampedArray(4 * W * H);
  for (let y = 0; y < H; y++) {
    const row = Math.min(fig.H - 1, Math.floor(y / k)) * fig.W;
    for (let x = 0; x < W; x++) {
      const s = 4 * (row + Math.min(fig.W - 1, Math.floor(x / k)));
      d.set(fig.d.subarray(s, s + 4), 4 * (y * W + x));
    }
  }
  const pt = (v) => [v[0] * k + (k - 1) / 2, v[1] * k + (k - 1) / 2];
  const pts = (map) => map && Object.fromEntries(Object.entries(map).map(([n, v]) => [n, pt(v)]));
  return { ...fig, W, H, d, pts: pts(fig.pts), armApart: pts(fig.armApart), props: fig.props && fig.props.map((pr) => ({ name: pr.name, poly: pr.poly.map(pt) })) };
}

// A run's pixel work as the page does it: the bones, then the rig's own step list
// (which the `rig_pixels` job runs), in place on R.
function ownPixels(ctx, R) {
  ctx.rigBones(R);
  for (const step of ctx.rigOwnPixelSteps(R)) step(R);
  return R;
}

const px = (pic, x, y) => Array.from(pic.d.slice(4 * (y * pic.W + x), 4 * (y * pic.W + x) + 4));

module.exports = { ownPixels, attachedFigure, scaledFigure, picture, paint, inked, disc, rect, capsule, union, frontFigure, threeQuarterFigure, px, INK, SKIN, DRESS, SLEEVE, LEGS, STEEL };

// Drawing to rig, hidden parts and layers: the masks the image model repaints
// (under the arms, the far shoulder, the object under the hand), the 4:5 edit
// frame and the layer records of each view; the edits themselves are ai/'s.
'use strict';

// The drawing set in a 4:5 picture, centred.
function editFrame(W, H) {
  const PW = W / H > 0.8 ? W : Math.round(H * 0.8);
  const PH = W / H > 0.8 ? Math.round(W / 0.8) : H;
  return { PW, PH, ox: Math.floor((PW - W) / 2), oy: Math.floor((PH - H) / 2) };
}

function maskCount(mask) {
  let n = 0;
  for (let p = 0; p < mask.length; p++) n += mask[p];
  return n;
}

// What the arms cover, grown a little: the image model repaints the body there.
function hiddenMask(R) {
  const mask = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) {
    if (R.backL && R.arm) mask[p] = R.armLab[p];
    else mask[p] = (R.owner[p] === 2 || R.owner[p] === 3) && !R.both[p] ? 1 : 0;
  }
  return growMask(mask, R.W, R.H, Math.max(4, Math.round(0.012 * R.Hc)));
}

function farShoulder(R) { return R.pts[(R.B === 'g' ? 'shoulder_l' : 'shoulder_r')]; }

// The pixels within `radius` of point c passing `test(p)`, as a mask.
function discMask(R, c, radius, test) {
  const mask = new Uint8Array(R.N);
  const x0 = Math.max(0, Math.floor(c[0] - radius)), x1 = Math.min(R.W - 1, Math.ceil(c[0] + radius));
  const y0 = Math.max(0, Math.floor(c[1] - radius)), y1 = Math.min(R.H - 1, Math.ceil(c[1] + radius));
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      const p = y * R.W + x;
      if (Math.hypot(x - c[0], y - c[1]) <= radius && test(p)) mask[p] = 1;
    }
  }
  return mask;
}

function isFarArmPx(R, p) { return drawnAt(R.d, p) && R.owner[p] === R.backL; }

// Far arm on the body: where its hidden shoulder is completed.
function farShoulderMask(R) {
  return discMask(R, farShoulder(R), 0.1 * R.Hc, (p) => !isFarArmPx(R, p));
}

// The far arm alone composited over white, in the drawing's size.
function farArmPicture(R) {
  const out = new Uint8ClampedArray(4 * R.N).fill(255);
  for (let p = 0; p < R.N; p++) {
    if (!isFarArmPx(R, p)) continue;
    const a = R.d[4 * p + 3] / 255;
    for (let c = 0; c < 3; c++) out[4 * p + c] = Math.round(R.d[4 * p + c] * a + 255 * (1 - a));
  }
  return out;
}

// The mask (one byte a drawing pixel) as the image model takes it: RGBA bytes of the
// 4:5 frame f, white where it is set, black elsewhere.
function maskPixels(f, W, mask) {
  const px = new Uint8ClampedArray(4 * f.PW * f.PH);
  for (let i = 3; i < px.length; i += 4) px[i] = 255;
  for (let p = 0; p < mask.length; p++) {
    if (!mask[p]) continue;
    const x = p % W, y = (p - x) / W;
    const t = 4 * ((y + f.oy) * f.PW + x + f.ox);
    px[t] = px[t + 1] = px[t + 2] = 255;
  }
  return px;
}

// ---- answers of the image model

// The mask's pixels of drawing d (N pixels) taken from an answer, in place: d is a copy
// the caller owns. `done` marks the pixels that `take(p)` accepted.
function paintAnswer(d, N, answer, mask, take) {
  const done = new Uint8Array(N);
  for (let p = 0; p < N; p++) {
    if (!mask[p] || !take(p)) continue;
    for (let i = 4 * p; i < 4 * p + 4; i++) d[i] = answer[i];
    done[p] = 1;
  }
  return { src: d, done };
}

// What the AI painted back under the hand was the object already: it leaves the arm.
function objectDone(R, o, answer) {
  const done = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) {
    if (!o.covered[p] || !drawnAt(answer, p)) continue;
    done[p] = 1;
    const diff = Math.abs(answer[4 * p] - R.d[4 * p]) + Math.abs(answer[4 * p + 1] - R.d[4 * p + 1]) + Math.abs(answer[4 * p + 2] - R.d[4 * p + 2]);
    if (diff < 90 || R.d[4 * p + 3] < ALPHA_SOLID) R.armLab[p] = 0;
  }
  return done;
}

// ---- objects in front of the near arm

// Non-zero winding of each polygon, sampled at pixel centres.
function polygonMask(R, polys) {
  const mask = new Uint8Array(R.N);
  for (const poly of polys) {
    const ys = poly.map((v) => v[1]);
    const y0 = Math.max(0, Math.floor(Math.min(...ys))), y1 = Math.min(R.H - 1, Math.ceil(Math.max(...ys)));
    for (let y = y0; y <= y1; y++) {
      const cy = y + 0.5, cross = [];
      for (let i = 0; i < poly.length; i++) {
        const a = poly[i], b = poly[(i + 1) % poly.length];
        if ((a[1] <= cy) === (b[1] <= cy)) continue;
        cross.push({ x: a[0] + (cy - a[1]) / (b[1] - a[1]) * (b[0] - a[0]), dir: b[1] > a[1] ? 1 : -1 });
      }
      cross.sort((u, v) => u.x - v.x);
      let wind = 0;
      for (let k = 0; k + 1 < cross.length; k++) {
        wind += cross[k].dir;
        if (!wind) continue;
        const xa = Math.max(0, Math.ceil(cross[k].x - 0.5)), xb = Math.min(R.W - 1, Math.floor(cross[k + 1].x - 0.5));
        for (let x = xa; x <= xb; x++) mask[y * R.W + x] = 1;
      }
    }
  }
  return mask;
}

function propNames(props, missing) {
  return props.map((pr) => pr.name || missing).join(', ');
}

// The object pixels, the part the near arm covers (grown inside the objects) and its count.
function objectMasks(R) {
  const inside = polygonMask(R, R.props.map((pr) => pr.poly));
  const obj = new Uint8Array(R.N), covered = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) {
    if (!inside[p] || !drawnAt(R.d, p)) continue;
    obj[p] = 1;
    covered[p] = R.armLab[p];
  }
  const nh = maskCount(covered);
  if (nh > 30) growMask(covered, R.W, R.H, 3, (q) => inside[q] === 1);
  return { obj, covered, nh };
}

// ---- layer records

function sideFilter(kind, side) { return (p) => p.kind === kind && p.side === side; }
var notArm = (p) => p.kind !== 'arm';

function partOf(R, filter) { return (X, Y) => nearBone(R, X, Y, filter); }

// Layers from back to front. fills: { body: { src, filled }, far: { src, done } | null,
// obj: { src, done, covered, obj } | null }, what the edits gave (filled/done: masks).
function rigLayerRecords(R, fills) {
  const { d, owner, both, armLab } = R;
  const body = fills.body;
  const filledPx = (p) => !!body.filled && body.filled[p] === 1 && drawnAt(body.src, p);
  if (!R.backL) {
    return [
      { n: 'corps', src: body.src, keep: (p) => owner[p] === 1 || both[p] === 1 || filledPx(p), part: partOf(R, notArm) },
      { n: 'bras_g', src: d, fade: true, keep: (p) => owner[p] === 2, part: partOf(R, sideFilter('arm', 'g')) },
      { n: 'bras_d', src: d, fade: true, keep: (p) => owner[p] === 3, part: partOf(R, sideFilter('arm', 'd')) },
    ];
  }
  const layers = [farArmLayer(R, fills.far),
    { n: 'corps', src: body.src, keep: (p) => (owner[p] === 1 && !armLab[p]) || filledPx(p), part: partOf(R, notArm) },
    { n: 'bras_devant', src: d, keep: (p) => armLab[p] === 1, part: partOf(R, sideFilter('arm', R.nearT)) }];
  if (fills.obj) addObjectLayer(R, layers, fills.obj);
  return layers;
}

function farArmLayer(R, far) {
  const part = partOf(R, sideFilter('arm', R.B));
  if (R.arm) return { n: 'bras_fond', src: R.arm, keep: (p) => drawnAt(R.arm, p), part };
  if (far && far.done) return { n: 'bras_fond', src: far.src, keep: (p) => isFarArmPx(R, p) || far.done[p] === 1, part };
  // Not completed: the body around the far shoulder stays hidden behind the body when the arm turns.
  const rim = discMask(R, farShoulder(R), 0.075 * R.Hc, (p) => drawnAt(R.d, p) && R.owner[p] === 1);
  return { n: 'bras_fond', src: R.d, keep: (p) => isFarArmPx(R, p) || rim[p] === 1, part };
}

// The object layer in front of all; the body and the near arm give up its pixels
// and the soft edge of the hand lying on it.
function addObjectLayer(R, layers, o) {
  const { armLab } = R;
  const done = o.done || new Uint8Array(R.N);
  const inObj = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) inObj[p] = (o.obj[p] && !armLab[p] && !o.covered[p]) || done[p] ? 1 : 0;
  const zone = growMask(Uint8Array.from(inObj), R.W, R.H, 2);
  const yields = (p) => (inObj[p] && !armLab[p]) || (armLab[p] && zone[p] && R.d[4 * p + 3] < ALPHA_SOLID);
  for (const layer of layers) {
    if (layer.n !== 'corps' && layer.n !== 'bras_devant') continue;
    const keep = layer.keep;
    layer.keep = (p) => keep(p) && !yields(p);
  }
  layers.push({ n: 'objet_devant', src: o.src, obj: true, keep: (p) => inObj[p] === 1, part: partOf(R, notArm) });
}

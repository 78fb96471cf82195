// Drawing to rig, the near arm of a three-quarter view, after the ownership: its
// selection refined by the colours of the far arm drawn apart and by the drawing's
// closed areas, then the small loose pieces that touch it. No DOM.
'use strict';

function colourBin(d, i) { return (d[i] >> 3) * 1024 + (d[i + 1] >> 3) * 32 + (d[i + 2] >> 3); }

function growPalette(pal) {
  const out = new Uint8Array(32768);
  for (let b = 0; b < 32768; b++) {
    if (!pal[b]) continue;
    const r = b >> 10, g = (b >> 5) & 31, u = b & 31;
    for (let i = Math.max(0, r - 1); i <= Math.min(31, r + 1); i++) {
      for (let j = Math.max(0, g - 1); j <= Math.min(31, g + 1); j++) {
        for (let k = Math.max(0, u - 1); k <= Math.min(31, u + 1); k++) out[i * 1024 + j * 32 + k] = 1;
      }
    }
  }
  return out;
}

// Palette of the arm canvas's opaque pixels passing `where(x, y)`: the bins and their count.
function armPalette(R, where) {
  const pal = new Uint8Array(32768);
  let n = 0;
  for (let p = 0; p < R.N; p++) {
    if (R.arm[4 * p + 3] <= ALPHA_SOLID) continue;
    if (where && !where(p % R.W, Math.floor(p / R.W))) continue;
    const b = colourBin(R.arm, 4 * p);
    if (!pal[b]) { pal[b] = 1; n++; }
  }
  return { pal, n };
}

function leaveArm(R, test) {
  for (let p = 0; p < R.N; p++) if (R.armLab[p] && test(p)) R.armLab[p] = 0;
}

function solidArmPx(R, p) { return R.armLab[p] && !R.edgeG[p] && R.d[4 * p + 3] > ALPHA_SOLID; }

function colourTests(R) {
  const sleeve = armPalette(R);
  if (sleeve.n <= 20) return false;
  const grown = growPalette(sleeve.pal);
  leaveArm(R, (p) => solidArmPx(R, p) && !grown[colourBin(R.d, 4 * p)]);
  const { near, far } = armSuffixes(R);
  const pts = R.pts;
  const hand = armPalette(R, (x, y) => projT(x, y, pts['wrist' + far], pts['hand' + far]) > 0.25);
  if (hand.n > 10) {
    const g = growPalette(hand.pal);
    leaveArm(R, (p) => solidArmPx(R, p) && !g[colourBin(R.d, 4 * p)]
      && projT(p % R.W, Math.floor(p / R.W), pts['wrist' + near], pts['hand' + near]) > 0.35);
  }
  return true;
}

// Keeps only the arm pixels connected to the near arm's bone lines (none on the
// lines: nothing is removed).
function keepConnected(R, lines) {
  const inArm = (p) => R.armLab[p], seeds = lines.filter(inArm);
  if (!seeds.length) return;
  const seen = flood4(R.W, R.H, seeds, inArm, new Uint8Array(R.N));
  leaveArm(R, (p) => !seen[p]);
}

// Whether a body pixel (drawn, neither arm nor outline) lies within 10 rings of
// the area. `stamp` holds area ids, so no pass over the whole picture per area.
function bodyNear(R, area, stamp, id) {
  let front = area;
  for (let ring = 0; ring < 10 && front.length; ring++) {
    const next = [];
    let met = false;
    for (const p of front) {
      neighbours4(p, R.W, R.N, (q) => {
        if (stamp[q] === id) return;
        stamp[q] = id;
        next.push(q);
        if (drawnAt(R.d, q) && !R.armLab[q] && !R.edgeG[q]) met = true;
      });
      if (met) return true;
    }
    front = next;
  }
  return false;
}

function closedAreas(R, lines) {
  const { d, W, H, N, armLab, edgeG } = R;
  const onLine = new Uint8Array(N);
  for (const p of lines) onLine[p] = 1;
  const area = new Int32Array(N);  // flood areas, ids from 1
  const stamp = new Int32Array(N); // rings around an area, same ids
  let id = 0;
  for (let s = 0; s < N; s++) {
    if (!armLab[s] || edgeG[s] || area[s]) continue;
    id++;
    const px = [];
    let arm = 0, line = 0;
    flood4(W, H, [s], (q) => drawnAt(d, q) && !edgeG[q], area, id, (p) => {
      stamp[p] = id;
      px.push(p);
      if (armLab[p]) arm++;
      if (onLine[p]) line++;
    });
    if (line > 0) continue;
    if (arm >= 0.9 * px.length && !bodyNear(R, px, stamp, id)) continue;
    for (const p of px) if (!edgeG[p]) armLab[p] = 0;
  }
}

// An outline stays with the arm only next to the arm's own colours.
function armOutlines(R) {
  const inner = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) if (R.armLab[p] && !R.edgeG[p]) inner[p] = 1;
  growMask(inner, R.W, R.H, 2);
  leaveArm(R, (p) => R.edgeG[p] && !inner[p]);
}

function dropSlivers(R) {
  const { W, H, N } = R;
  let core = Uint8Array.from(R.armLab);
  for (let k = 0; k < 3; k++) {
    const next = Uint8Array.from(core);
    for (let p = 0; p < N; p++) {
      if (!core[p]) continue;
      const x = p % W, y = (p - x) / W;
      if (x === 0 || y === 0 || x === W - 1 || y === H - 1 || !core[p - 1] || !core[p + 1] || !core[p - W] || !core[p + W]) next[p] = 0;
    }
    core = next;
  }
  growMask(core, W, H, 4, (q) => R.armLab[q] === 1);
  leaveArm(R, (p) => !core[p]);
}

// After the ownership, with the far arm drawn apart only.
function rigRefineArm(R) {
  if (!R.arm) return;
  try {
    if (!colourTests(R)) return;
    const lines = lineCells(R, armSegs(R.pts, armSuffixes(R).near));
    keepConnected(R, lines);
    closedAreas(R, lines);
    armOutlines(R);
    dropSlivers(R);
    keepConnected(R, lines);
  } catch (e) { console.warn(e); }
}

// Small pieces cut off from the body that touch the arm (the edge of the fist, a
// weapon held in the hand) go with it.
function rigLoosePieces(R) {
  try {
    const { d, W, H, N, armLab } = R;
    const { lab, comps } = components(W, H, (p) => drawnAt(d, p) && !armLab[p]);
    if (comps.length < 2) return;
    const touch = new Int32Array(comps.length + 1);
    let armN = 0;
    for (let p = 0; p < N; p++) {
      if (armLab[p]) { armN++; continue; }
      if (lab[p]) neighbours4(p, W, N, (q) => { if (armLab[q]) touch[lab[p]]++; });
    }
    let body = comps[0];
    for (const c of comps) if (c.n > body.n) body = c;
    const join = new Uint8Array(comps.length + 1);
    for (const c of comps) if (c !== body && touch[c.id] > 0 && c.n <= 0.25 * armN) join[c.id] = 1;
    for (let p = 0; p < N; p++) if (join[lab[p]]) armLab[p] = 1;
  } catch (e) { console.warn(e); }
}

// Drawing to rig, layer meshes and weights: each layer's pixels cut into an image,
// one grid mesh over it with its drawn cells triangulated, and every vertex
// weighted to at most four of the 15 bones. No DOM.
'use strict';

// The layer's kept pixels in their box widened by 2 px, alpha faded where asked;
// null when it keeps none.
function layerImage(R, layer) {
  const box = { x0: R.W, y0: R.H, x1: -1, y1: -1 };
  const kept = new Uint8Array(R.N);
  for (let p = 0; p < R.N; p++) {
    if (!layer.keep(p)) continue;
    kept[p] = 1;
    const x = p % R.W;
    growBox(box, x, (p - x) / R.W);
  }
  if (box.x1 < 0) return null;
  const x0 = Math.max(0, box.x0 - 2), y0 = Math.max(0, box.y0 - 2);
  const w = Math.min(R.W - 1, box.x1 + 2) - x0 + 1, h = Math.min(R.H - 1, box.y1 + 2) - y0 + 1;
  const px = new Uint8ClampedArray(4 * w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const p = (y + y0) * R.W + x + x0;
      if (!kept[p]) continue;
      const s = 4 * p, t = 4 * (y * w + x);
      px[t] = layer.src[s]; px[t + 1] = layer.src[s + 1]; px[t + 2] = layer.src[s + 2];
      px[t + 3] = layer.fade ? Math.round(layer.src[s + 3] * R.fade[p] / 255) : layer.src[s + 3];
    }
  }
  return { x0, y0, w, h, px, cx: wxOf(R, x0 + w / 2), cy: wyOf(R, y0 + h / 2) };
}

function cellDrawn(img, cols, rows, a, b) {
  const xs = Math.floor(a * img.w / cols), xe = Math.min(img.w, Math.ceil((a + 1) * img.w / cols));
  const ys = Math.floor(b * img.h / rows), ye = Math.min(img.h, Math.ceil((b + 1) * img.h / rows));
  for (let y = ys; y < ye; y += 2) {
    for (let x = xs; x < xe; x += 2) if (drawnAt(img.px, y * img.w + x)) return true;
  }
  return false;
}

function layerGrid(R, img) {
  const cell = Math.max(12, Math.round(R.Hc / 60));
  const cols = Math.max(2, Math.round(img.w / cell)), rows = Math.max(2, Math.round(img.h / cell));
  const { order, idx, hull } = gridIndex(cols, rows);
  const uvs = [], world = [];
  for (const [a, b] of order) {
    const u = a / cols, v = b / rows;
    uvs.push(r3(u), r3(v));
    world.push([r3(img.cx + (u - 0.5) * img.w), r3(img.cy + (0.5 - v) * img.h)]);
  }
  const tris = [];
  for (let b = 0; b < rows; b++) {
    for (let a = 0; a < cols; a++) {
      if (!cellDrawn(img, cols, rows, a, b)) continue;
      tris.push(idx[b][a], idx[b][a + 1], idx[b + 1][a + 1], idx[b][a], idx[b + 1][a + 1], idx[b + 1][a]);
    }
  }
  return { cols, rows, order, idx, hull, uvs, world, tris };
}

// ---- weights

function boneGroup(p) { return p.kind === 'body' ? 'c' : (p.kind === 'arm' ? 'a' : 'l') + p.side; }

// Candidate bones of plan bone i, as plan indices.
function bonesFor(i) {
  const p = RIG_PLAN[i];
  if (p.kind === 'arm') return ['bras_', 'avantbras_', 'main_'].map((n) => planIndex(n + p.side)).concat(planIndex('torse'));
  const out = [i];
  if (p.parent) out.push(planIndex(p.parent));
  RIG_PLAN.forEach((c, j) => { if (c.parent === p.n && c.kind !== 'arm') out.push(j); });
  if (p.n === 'torse') out.push(planIndex('bras_g'), planIndex('bras_d'));
  return out;
}

function layerCandidates(R, layer, part) {
  const name = (i) => RIG_PLAN[i].n;
  let c = bonesFor(part);
  if (layer.n === 'bras_fond') c = c.filter((i) => name(i) !== 'torse');
  if (layer.n === 'corps' || layer.obj) c = c.filter((i) => name(i) !== 'bras_g' && name(i) !== 'bras_d');
  if (layer.n === 'bras_devant') {
    c = c.filter((i) => name(i) !== 'torse');
    if (!c.length) c = [planIndex('bras_' + R.nearT)];
  }
  return c;
}

// The 3 nearest candidates, weighted 1 / (d + 10)^2.4 and normalised: a Map plan index -> weight.
function nearWeights(R, X, Y, cands) {
  const ds = cands.map((i) => {
    const g = R.SG[i];
    return { i, d: segDist(X, Y, g.ax, g.ay, g.bx, g.by) };
  });
  ds.sort((u, v) => u.d - v.d);
  const top = ds.slice(0, 3);
  let sum = 0;
  for (const t of top) { t.w = 1 / Math.pow(t.d + 10, 2.4); sum += t.w; }
  return new Map(top.map((t) => [t.i, t.w / sum]));
}

function mayMix(g1, g2) { return g1 === g2 || g1 === 'c' || g2 === 'c'; }

function smoothWeights(grid, sets, groups) {
  const { order, idx, cols, rows } = grid;
  for (let pass = 0; pass < 4; pass++) {
    sets = sets.map((own, v) => {
      const [a, b] = order[v];
      const nb = [[a - 1, b], [a + 1, b], [a, b - 1], [a, b + 1]]
        .filter(([x, y]) => x >= 0 && y >= 0 && x <= cols && y <= rows)
        .map(([x, y]) => idx[y][x])
        .filter((u) => mayMix(groups[u], groups[v]));
      if (!nb.length) return own;
      const out = new Map();
      for (const [i, w] of own) out.set(i, w / 2);
      for (const u of nb) for (const [i, w] of sets[u]) out.set(i, (out.get(i) || 0) + w / (2 * nb.length));
      return out;
    });
  }
  return sets;
}

// The same blend from the torso to the near upper arm in both layers around the pivot.
function shoulderBlend(R, X, Y, set) {
  const up = planIndex('bras_' + R.nearT), torso = planIndex('torse');
  const g0 = R.SG[up];
  const lim = 0.14 * R.Hc;
  const z = Math.hypot(X - g0.ax, Y - g0.ay);
  if (!(z < lim)) return;
  let g = 1 - z / lim;
  g = g * g * (3 - 2 * g);
  const dx = g0.bx - g0.ax, dy = g0.by - g0.ay, L2 = dx * dx + dy * dy;
  let f = L2 === 0 ? 1 : ((X - g0.ax) * dx + (Y - g0.ay) * dy) / L2;
  f = Math.max(0, Math.min(1, (f + 0.1) / 0.35));
  f = f * f * (3 - 2 * f);
  for (const [i, w] of set) set.set(i, w * (1 - g));
  set.set(torso, (set.get(torso) || 0) + (1 - f) * g);
  set.set(up, (set.get(up) || 0) + f * g);
}

function influences(R, X, Y, set) {
  const list = [...set].map(([i, w], k) => ({ i, w, k })).sort((u, v) => v.w - u.w || u.k - v.k);
  let top = list.slice(0, 4).filter((e) => e.w >= 0.02);
  if (!top.length) top = list.slice(0, 1);
  const sum = top.reduce((s, e) => s + e.w, 0);
  return top.map((e) => {
    const g = R.SG[e.i];
    const l = M.ap(g.inv, X, Y);
    return { b: g.id, w: r3(e.w / sum), lx: r3(l.x), ly: r3(l.y) };
  });
}

function layerWeights(R, layer, grid) {
  const parts = grid.world.map(([X, Y]) => layer.part(X, Y));
  const groups = parts.map((i) => boneGroup(RIG_PLAN[i]));
  let sets = grid.world.map(([X, Y], v) => nearWeights(R, X, Y, layerCandidates(R, layer, parts[v])));
  sets = smoothWeights(grid, sets, groups);
  const blend = R.backL && (layer.n === 'corps' || layer.n === 'bras_devant');
  return grid.world.map(([X, Y], v) => {
    if (blend) shoulderBlend(R, X, Y, sets[v]);
    return influences(R, X, Y, sets[v]);
  });
}

function layerMesh(R, layer, img, image) {
  const grid = layerGrid(R, img);
  return ATT_KINDS.mesh.make(image, grid, null, layerWeights(R, layer, grid), { x: img.cx, y: img.cy, rotation: 0, scaleX: 1, scaleY: 1 });
}

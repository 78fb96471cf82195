// Atlas packer: the images of the attachments on one page (MaxRects, 2 px gap)
// and the atlas text that tells a runtime where each region lies.
'use strict';

var ATLAS_PAD = 2;
// Largest page side that runtimes and GPUs take everywhere.
var ATLAS_MAX = 4096;

// Images drawn by meshes keep their full size: their texture coordinates span the whole image.
function meshImageKeys() {
  const keys = new Set();
  const add = (att) => { if (attIs(att, 'deformable') && att.image) keys.add(att.image); };
  for (const sl of S.slots) for (const att of Object.values(sl.atts || {})) add(att);
  for (const sk of S.skins || []) {
    for (const perSlot of Object.values(sk.atts || {})) for (const att of Object.values(perSlot || {})) add(att);
  }
  return keys;
}

function trimBox(key) {
  const { w, h, alpha } = imageOf(key);
  if (!alpha) return { x: 0, y: 0, w, h };
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    const row = y * w;
    let first = -1, last = -1;
    for (let x = 0; x < w; x++) {
      if (alpha[row + x] > 2) { if (first < 0) first = x; last = x; }
    }
    if (first < 0) continue;
    if (first < x0) x0 = first;
    if (last > x1) x1 = last;
    if (y < y0) y0 = y;
    y1 = y;
  }
  if (x1 < 0) return { x: 0, y: 0, w: 1, h: 1 };
  return { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

function rectOverlap(a, b) {
  return a.x < b.x + b.w && a.x + a.w > b.x && a.y < b.y + b.h && a.y + a.h > b.y;
}

function rectInside(a, b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

function splitFree(free, cell) {
  const out = [];
  const fresh = [];
  for (const f of free) {
    if (!rectOverlap(cell, f)) { out.push(f); continue; }
    const r = cell.x + cell.w, b = cell.y + cell.h;
    const parts = [];
    if (cell.x > f.x) parts.push({ x: f.x, y: f.y, w: cell.x - f.x, h: f.h });
    if (r < f.x + f.w) parts.push({ x: r, y: f.y, w: f.x + f.w - r, h: f.h });
    if (cell.y > f.y) parts.push({ x: f.x, y: f.y, w: f.w, h: cell.y - f.y });
    if (b < f.y + f.h) parts.push({ x: f.x, y: b, w: f.w, h: f.y + f.h - b });
    for (const p of parts) { fresh.push(out.length); out.push(p); }
  }
  return prune(out, fresh);
}

// Drops rectangles held by another; of identical ones the first stays. The rectangles
// kept from before hold none of each other, so only pairs with a new one are compared.
function prune(list, fresh) {
  const isNew = new Uint8Array(list.length);
  for (const i of fresh) isNew[i] = 1;
  const drop = new Uint8Array(list.length);
  const held = (i, j) => rectInside(list[i], list[j]) && (j < i || !rectInside(list[j], list[i]));
  for (const i of fresh) {
    for (let j = 0; j < list.length; j++) {
      if (j === i || drop[j]) continue;
      if (held(i, j)) { drop[i] = 1; break; }
      if (!isNew[j] && held(j, i)) drop[j] = 1;
    }
  }
  return list.filter((_, i) => !drop[i]);
}

function maxRects(items, W, H, pad) {
  let free = [{ x: 0, y: 0, w: W, h: H }];
  for (const it of items) {
    const cw = it.w + pad, ch = it.h + pad;
    let best = null, bs = Infinity, bl = Infinity;
    for (const f of free) {
      if (cw > f.w || ch > f.h) continue;
      const dw = f.w - cw, dh = f.h - ch;
      const s = Math.min(dw, dh), l = Math.max(dw, dh);
      if (s < bs || (s === bs && l < bl)) { best = f; bs = s; bl = l; }
    }
    if (!best) return null;
    it.x = best.x + pad;
    it.y = best.y + pad;
    free = splitFree(free, { x: best.x, y: best.y, w: cw, h: ch });
  }
  return items;
}

// The atlas reader splits on line breaks and ":", and trims names: such names get a safe
// unique form, which the attachments then name as their path.
function atlasNames(keys) {
  const names = new Map();
  const taken = new Set(keys.filter((k) => atlasNameOk(k)));
  for (const k of keys) {
    if (atlasNameOk(k)) { names.set(k, k); continue; }
    const base = String(k).replace(/[\x00-\x1f\x7f:]+/g, '_').trim() || 'image';
    let n = base;
    for (let i = 2; taken.has(n); i++) n = base + '_' + i;
    taken.add(n);
    names.set(k, n);
  }
  return names;
}

function atlasNameOk(k) {
  return k !== '' && !/[\x00-\x1f\x7f:]/.test(k) && k.trim() === k;
}

function atlasTooBig() {
  return new Error(LG('Images trop grandes pour un seul atlas (4096 px).', 'Images too big for a single atlas (4096 px).'));
}

// Page layout only; packAtlas draws it.
function atlasLayout(keys) {
  const mesh = meshImageKeys();
  const names = atlasNames(keys);
  const items = keys.filter((k) => imageOf(k)).map((k) => {
    const im = imageOf(k);
    const b = mesh.has(k) ? { x: 0, y: 0, w: im.w, h: im.h } : trimBox(k);
    return { n: k, name: names.get(k), w: b.w, h: b.h, tx: b.x, ty: b.y, ow: im.w, oh: im.h };
  });
  if (!items.length) return { items, W: 1, H: 1 };
  items.sort((a, b) => Math.max(b.w, b.h) - Math.max(a.w, a.h));
  let area = 0, longest = 0;
  for (const it of items) {
    area += (it.w + ATLAS_PAD) * (it.h + ATLAS_PAD);
    longest = Math.max(longest, Math.max(it.w, it.h) + 4);
  }
  if (longest > ATLAS_MAX) throw atlasTooBig();
  let side = 256;
  while (side * side < area) side *= 2;
  while (side < longest) side *= 2;
  // The used extent reaches PAD past the page: pages stop PAD short of the limit.
  const cap = ATLAS_MAX - ATLAS_PAD;
  let W = side, H = side;
  for (let i = 0; i < 10; i++) {
    const w = Math.min(W, cap), h = Math.min(H, cap);
    const placed = maxRects(items.map((it) => ({ ...it })), w, h, ATLAS_PAD);
    if (placed) {
      let PW = 0, PH = 0;
      for (const it of placed) {
        PW = Math.max(PW, it.x + it.w + ATLAS_PAD);
        PH = Math.max(PH, it.y + it.h + ATLAS_PAD);
      }
      return { items: placed, W: PW, H: PH };
    }
    if (w === cap && h === cap) break;
    if (W <= H) W *= 2; else H *= 2;
  }
  throw atlasTooBig();
}

function packAtlas(keys) {
  argCheck(Array.isArray(keys), 'packAtlas', 'liste de noms d’images attendue', 'list of image names expected');
  const missing = keys.filter((k) => !imageOf(k));
  argCheck(!missing.length, 'packAtlas', 'image inconnue « ' + missing[0] + ' »', 'unknown image "' + missing[0] + '"');
  const pack = atlasLayout(keys);
  const canvas = newCanvas(pack.W, pack.H);
  // Kept in memory: the page is read back once, for its PNG.
  const g = canvas.getContext('2d', { willReadFrequently: true });
  for (const it of pack.items) {
    g.drawImage(imageOf(it.n).img, it.tx, it.ty, it.w, it.h, it.x, it.y, it.w, it.h);
  }
  pack.canvas = canvas;
  return pack;
}

function atlasText(pack) {
  argCheck(pack && Array.isArray(pack.items), 'atlasText', 'un atlas de packAtlas est attendu', 'an atlas of packAtlas is expected');
  const lines = ['skeleton.png', 'size:' + pack.W + ',' + pack.H, 'filter:Linear,Linear'];
  for (const it of pack.items) {
    lines.push(it.name || it.n, 'bounds:' + it.x + ',' + it.y + ',' + it.w + ',' + it.h);
    if (it.w !== it.ow || it.h !== it.oh) {
      lines.push('offsets:' + it.tx + ',' + (it.oh - it.ty - it.h) + ',' + it.ow + ',' + it.oh);
    }
  }
  return lines.join('\n') + '\n';
}

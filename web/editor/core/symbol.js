// Slot symbols: the types and styles the dialog offers, its state, the drawing
// prompt, and the figures of a mount (trim box, fit in the cell, mesh grid,
// glint sweep). No DOM: the pixels come in as RGBA bytes.
'use strict';

var SYM_TYPES = [
  ['cerise', 'Cerises', 'Cherries', 'two shiny red cherries joined by their green stems'],
  ['citron', 'Citron', 'Lemon', 'a juicy bright yellow lemon'],
  ['raisin', 'Raisin', 'Grapes', 'a bunch of glossy purple grapes with a green leaf'],
  ['pasteque', 'Pastèque', 'Watermelon', 'a slice of red watermelon with black seeds and a green rind'],
  ['cloche', 'Cloche', 'Bell', 'a shiny golden bell'],
  ['sept', '7 rouge', 'Red 7', 'a big lucky red number 7 with a golden outline'],
  ['bar', 'BAR', 'BAR', 'the word BAR in big bold 3D letters on a gold bar plate'],
  ['diamant', 'Diamant', 'Diamond', 'a sparkling blue cut diamond'],
  ['etoile', 'Étoile', 'Star', 'a shiny golden star'],
  ['trefle', 'Trèfle', 'Clover', 'a lucky green four-leaf clover'],
  ['couronne', 'Couronne', 'Crown', 'a royal golden crown with red and blue gems'],
  ['coffre', 'Coffre au trésor', 'Treasure chest', 'an open treasure chest full of gold coins'],
  ['wild', 'WILD', 'WILD', 'the word WILD in huge bold 3D letters, colorful and exciting'],
  ['scatter', 'SCATTER', 'SCATTER', 'the word SCATTER in huge bold 3D letters with sparkles'],
  ['bonus', 'BONUS', 'BONUS', 'the word BONUS in huge bold 3D letters, golden and festive'],
  ['libre', 'Autre (décris-le)', 'Other (describe it)', ''],
].map(([id, fr, en, desc]) => ({ id, fr, en, desc }));

var SYM_STYLES = [
  ['cartoon', 'Cartoon brillant', 'Glossy cartoon',
    'glossy cartoon casino style, bold readable shapes, thick clean dark outline, bright saturated colors, soft highlights'],
  ['3d', '3D réaliste', 'Realistic 3D', 'polished 3D render, premium casino slot game quality, rich materials, strong highlights'],
  ['plat', 'Plat (vectoriel)', 'Flat (vector)', 'flat vector illustration, simple shapes, clean outline, bright colors'],
].map(([id, fr, en, text]) => ({ id, fr, en, text }));

// The dialog's state lives as long as the page: closing keeps choices and versions.
var SYM = { type: 'cerise', style: 'cartoon', n: 1, cell: 256, desc: '', pick: [], busy: false };

var SYM_CELL_MIN = 64, SYM_CELL_MAX = 1024, SYM_CELL_DEFAULT = 256;
var SYM_FILL = 0.74;     // the symbol's longer side, as a share of the cell
var SYM_SHINES = 6;      // glint frames

function symType(id) {
  return SYM_TYPES.find((t) => t.id === id) || SYM_TYPES[0];
}

function symStyle(id) {
  return SYM_STYLES.find((s) => s.id === id) || SYM_STYLES[0];
}

function symCost(n) {
  return n === 4 ? LG('≈ 0,40 à 0,60 $', '≈ $0.40 to $0.60') : LG('≈ 0,15 $', '≈ $0.15');
}

// A typed cell side: empty, zero or not a number gives the default.
function symCellValue(v) {
  const n = Math.round(Number(v));
  if (!n) return SYM_CELL_DEFAULT;
  return Math.max(SYM_CELL_MIN, Math.min(SYM_CELL_MAX, n));
}

// What to draw: the type's description and the details, or the details alone for "libre".
function symWhat(st) {
  const details = String(st.desc || '').trim();
  const t = symType(st.type);
  if (t.id === 'libre') return details;
  return details ? t.desc + ', ' + details : t.desc;
}

// Three capitals in a row (BAR, WILD…) mean the symbol is lettering: text allowed.
function symPrompt(st = SYM) {
  const what = symWhat(st);
  const noText = /[A-Z]{3}/.test(what) ? '' : ', no text';
  return 'A single slot machine symbol: ' + what + '. ' + symStyle(st.style).text +
    '. The symbol is centered and fully visible with a small empty margin around it, it fills most of a square,' +
    ' with a bold readable silhouette that works at small size. No frame, no tile, no square background, no card,' +
    ' no shadow on the ground, no other objects' + noText + '. Transparent background.';
}

// Opaque when no sampled pixel (every 97th, from the first) has alpha under 250.
function symOpaque(d, W, H) {
  for (let i = 0; i < W * H; i += 97) if (d[4 * i + 3] < ALPHA_OPAQUE) return false;
  return true;
}

// The symbol's box as the trim takes it, or null when no pixel shows.
function symAlphaBox(d, W, H) {
  const b = alphaBox(d, W, H);
  return b && { x: b.x0, y: b.y0, w: b.x1 - b.x0 + 1, h: b.y1 - b.y0 + 1 };
}

const symGrid = (side) => Math.max(2, Math.min(8, Math.round(side / 40)));

// The symbol scaled to SYM_FILL of the cell, standing centred in it, and its mesh grid.
function symFit(bw, bh, cell) {
  const k = cell * SYM_FILL / Math.max(bw, bh);
  const w = Math.max(1, Math.round(bw * k)), h = Math.max(1, Math.round(bh * k));
  return { k, w, h, yb: (cell - h) / 2, cols: symGrid(w), rows: symGrid(h) };
}

// Where glint frame k of n stands across the symbol (−0.35 … 1.35); a single
// frame stands in the middle.
function symShinePos(k, n) {
  return n > 1 ? -0.35 + 1.7 * k / (n - 1) : 0.5;
}

// The gradient line of glint frame k of n on a w x h symbol.
function symShineLine(w, h, k, n) {
  const x = symShinePos(k, n) * (w + h);
  return { x0: x - 0.25 * w, y0: 0, x1: x + 0.25 * w, y1: 0.5 * h };
}

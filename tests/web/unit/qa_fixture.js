// Characters for the quality checks, built as model records in a vm context:
// pieces are registry entries whose alpha maps are painted from simple shapes
// (rectangles, discs, capsules), in picture pixels, rows from the top.
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { bone, anim } = require('./pose_fixture.js');

const SCRIPTS = editorScripts(['core', 'io', 'render', 'ui']);

// Inside the context: alpha of a w × h picture from shapes, 255 inside any of them.
const PAINT = `
  function inShape(sh, u, v) {
    const x = u + 0.5, y = v + 0.5;
    if (sh.rect) { const [x0, y0, x1, y1] = sh.rect; return x >= x0 && x < x1 && y >= y0 && y < y1; }
    if (sh.disc) { const [cx, cy, r] = sh.disc; return (x - cx) ** 2 + (y - cy) ** 2 <= r * r; }
    if (sh.capsule) {
      const [ax, bx, cy, r] = sh.capsule, px = Math.max(ax, Math.min(bx, x));
      return (x - px) ** 2 + (y - cy) ** 2 <= r * r;
    }
    return false;
  }
  function paintPic(key, w, h, shapes) {
    const alpha = new Uint8Array(w * h);
    for (let v = 0; v < h; v++) for (let u = 0; u < w; u++) if (shapes.some((s) => inShape(s, u, v))) alpha[v * w + u] = 255;
    images[key] = { w, h, img: {}, src: 'data:image/png;base64,' + key, alpha };
    return images[key];
  }
  // RGBA bytes of the same shapes, for image verdicts without a canvas.
  function paintRGBA(w, h, bg, shapes) {
    const d = new Uint8ClampedArray(4 * w * h);
    for (let p = 0; p < w * h; p++) {
      const u = p % w, v = Math.floor(p / w);
      const sh = shapes.find((s) => inShape(s, u, v));
      d.set(sh ? sh.rgba : bg, 4 * p);
    }
    return d;
  }
`;

function region(image, x = 0, y = 0, rotation = 0) {
  return { type: 'region', image, x, y, rotation, scaleX: 1, scaleY: 1 };
}
function slot(id, boneId, image, att) {
  return { id, name: id, bone: boneId, attachment: image, atts: { [image]: att || region(image) } };
}

function qaPage(state = {}) {
  const c = loadScripts(SCRIPTS);
  // no page here: refreshing the panels and redrawing do nothing
  c.$('refreshAll = () => {}; req = () => {}; fit = () => {};');
  c.$(PAINT);
  const S = { bones: [bone('root', null)], slots: [], anims: [anim()], cons: [], ...state };
  c.$(`S = ${JSON.stringify(S)}; ensureModel();`);
  return c;
}

// An arm hanging down from (0, 300): upper arm "bras" and forearm "avant_bras",
// 100 px each. Pieces "flat" end square at the elbow (they only touch), pieces
// "round" are capsules with a disc of radius 20 around each joint.
function arm({ pieces = 'round', anims = [anim({ name: 'idle' })], extraBones = [], extraSlots = [] } = {}) {
  const c = qaPage({
    bones: [bone('root', null), bone('bras', 'root', 0, 300, -90, 100), bone('avant_bras', 'bras', 100, 0, 0, 100), ...extraBones],
    anims,
  });
  if (pieces === 'flat') {
    c.$(`paintPic('p_bras', 100, 40, [{ rect: [0, 0, 100, 40] }]); paintPic('p_avant', 100, 40, [{ rect: [0, 0, 100, 40] }])`);
    c.$(`S.slots = ${JSON.stringify([slot('bras', 'bras', 'p_bras', region('p_bras', 50)), slot('avant', 'avant_bras', 'p_avant', region('p_avant', 50)), ...extraSlots])}; ensureModel();`);
  } else {
    c.$(`paintPic('p_bras', 140, 40, [{ capsule: [20, 120, 20, 20] }]); paintPic('p_avant', 140, 40, [{ capsule: [20, 120, 20, 20] }])`);
    c.$(`S.slots = ${JSON.stringify([slot('bras', 'bras', 'p_bras', region('p_bras', 50)), slot('avant', 'avant_bras', 'p_avant', region('p_avant', 50)), ...extraSlots])}; ensureModel();`);
  }
  return c;
}

const run = (c, opts = {}) => plain(c.$(`qaRun(${JSON.stringify(opts)})`));
const kinds = (rep) => rep.items.map((i) => i.kind);

module.exports = { qaPage, arm, run, kinds, region, slot, bone, anim, plain };

// Mounting a slot symbol: the picture trimmed and fitted to the cell, a grid
// mesh on a base and a jelly top bone, six glint frames and the seven slot
// animations, as a new project in one undo step.
'use strict';

// The picture at its natural size with a white background cleared when it has none.
function symKeyed(img) {
  const W = img.naturalWidth, H = img.naturalHeight;
  const cv = newCanvas(W, H);
  const cx = cv.getContext('2d', { willReadFrequently: true });
  cx.drawImage(img, 0, 0);
  const data = cx.getImageData(0, 0, W, H);
  if (symOpaque(data.data, W, H)) {
    genAlphaFromWhite(data.data, W, H);
    cx.putImageData(data, 0, 0);
  }
  return { cv, box: symAlphaBox(data.data, W, H) };
}

// The trimmed symbol scaled into its own canvas, and its figures.
function symTrim(img, cell) {
  const { cv, box } = symKeyed(img);
  if (!box) throw new Error(LG("L'image est vide.", 'The image is empty.'));
  const fit = symFit(box.w, box.h, cell);
  const out = newCanvas(fit.w, fit.h);
  const cx = out.getContext('2d');
  cx.imageSmoothingEnabled = true;
  cx.imageSmoothingQuality = 'high';
  cx.drawImage(cv, box.x, box.y, box.w, box.h, 0, 0, fit.w, fit.h);
  return { cv: out, fit };
}

// Glint frame k of n: a slanted white band painted only on the symbol's own pixels.
function symShine(sym, k, n) {
  const w = sym.width, h = sym.height;
  const cv = newCanvas(w, h);
  const cx = cv.getContext('2d');
  cx.drawImage(sym, 0, 0);
  const L = symShineLine(w, h, k, n);
  const g = cx.createLinearGradient(L.x0, L.y0, L.x1, L.y1);
  g.addColorStop(0, 'rgba(255,255,255,0)');
  g.addColorStop(0.5, 'rgba(255,255,255,0.9)');
  g.addColorStop(1, 'rgba(255,255,255,0)');
  cx.globalCompositeOperation = 'source-in';
  cx.fillStyle = g;
  cx.fillRect(0, 0, w, h);
  return cv;
}

// Every picture of the mount decoded under a key the registry does not hold, so
// that neither a second mount nor an earlier project loses its pictures.
async function symPictures(sym) {
  const taken = new Set();
  const decode = async (base, cv) => {
    const key = freeImageKey(base, taken);
    taken.add(key);
    return [key, await decodeImage(key, cv.toDataURL('image/png'))];
  };
  const symbol = await decode('symbole', sym);
  const shines = [];
  for (let q = 0; q < SYM_SHINES; q++) shines.push(await decode('reflet_' + q, symShine(sym, q, SYM_SHINES)));
  return { symbol, shines };
}

// A region of picture key whose centre stands at world (0, cy) on bone b.
function symRegion(key, b, cy) {
  const L = decTo3(M.mul(M.inv(setupWorld(b.id)), M.trs(0, cy, 0, 1, 1)));
  return ATT_KINDS.region.make(key, L);
}

function symBuild(pics, fit, cell) {
  const { h, yb } = fit, cy = yb + h / 2;
  const base = createBoneWorld('symbole', 'root', 0, yb, 0, yb + 0.5 * h);
  const top = createBoneWorld('haut', base.id, 0, yb + 0.5 * h, 0, yb + 0.95 * h);
  images[pics.symbol[0]] = pics.symbol[1];
  const body = newSlot('symbole', base.id, {}, 'symbole');
  body.atts.symbole = symRegion(pics.symbol[0], base, cy);
  S.slots.push(body);
  makeMesh(body, 'symbole', fit.cols, fit.rows);
  bindMesh(body, 'symbole', [base.id, top.id]);
  // The glint stays a plain region: a mesh would show its triangles where the band is clear.
  const glint = newSlot('reflet', base.id, {}, null);
  pics.shines.forEach(([key, im], q) => {
    images[key] = im;
    glint.atts['reflet_' + q] = symRegion(key, base, cy);
  });
  S.slots.push(glint);
  ensureModel();
  S.cell = { w: cell, h: cell, x: 0, y: cell / 2 };
  QA.showCell = true;
  for (const a of symAnims(h, SYM_SHINES)) placeAnim(answerAnimJSON(a));
}

function symReady() {
  const n = Object.keys(PACK).length;
  log(LG('✓ Symbole prêt avec ' + n + ' animations (repos, atterrissage, gain avec reflet, gros gain, anticipation, apparition, disparition).' +
    ' Choisis-en une dans la liste des animations, puis ▶ Lire. Exporte-le avec « Exporter Spine ».',
  '✓ Symbol ready with ' + n + ' animations (idle, landing, win with glint, big win, anticipation, appear, disappear).' +
    ' Pick one in the animation list, then ▶ Play. Export it with "Export Spine".'), 'ok');
}

function symFailed(e) {
  const msg = errMsg(e);
  log(msg, 'bad');
  toast(msg);
}

// A new project made of the symbol's pictures; a failure half way leaves its undo
// step, as the old project is already gone.
COMMANDS.mountSymbol = {
  undo: true,
  run: (prepared) => {
    replaceDocument(freshState(), { reason: 'symbole', pictures: true });
    symBuild(prepared.pics, prepared.fit, SYM.cell);
  },
};

// Everything that can fail on the picture happens before the project is touched.
async function symMount(src) {
  symClose();
  let prepared;
  try {
    const { cv, fit } = symTrim(await genImg(src), SYM.cell);
    prepared = { fit, pics: await symPictures(cv) };
  } catch (e) {
    symFailed(e);
    return false;
  }
  try {
    runCommand('mountSymbol', prepared);
  } catch (e) {
    refreshAll();
    symFailed(e);
    return false;
  }
  showAnim(0);
  setMode('anim');
  refreshAll();
  fit();
  try { qaShow(qaRun()); } catch (e) { console.warn(e); }
  // The panel's cell fields and box show the new cell.
  qaRenderUI();
  symReady();
  return true;
}

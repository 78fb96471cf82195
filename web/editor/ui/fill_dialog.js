// The piece-completion dialog falModal: the working canvases, the mask painting,
// the edge ring, and keeping a completed picture as a new variant of the piece.
// The fill request itself is ai/fill.js's.
'use strict';

// The dialog state: piece, attachment name, attachment, image record, margin,
// working size, the picture and mask canvases, display scale, the result shown.
var FF = { s: null, an: null, att: null, im: null, m: 0, W: 0, H: 0, src: null, mask: null, sc: 1, result: null, gen: 0 };
var ffPaint = null;     // the stroke in progress: null or { erase }

const FF_CHECK = 12;

function ffOpen(s, an) {
  const att = attOf(s, an);
  const im = isFlatPicture(att) ? imageOf(att.image || an) : null;
  if (!im || !im.img) { toast(T('Choisis une pièce simple (pas un maillage).')); return false; }
  Object.assign(FF, { s, an, att, im });
  $id('falState').textContent = '';
  ffLayout();
  showModal('falModal');
  return true;
}

// Whatever drops the result (opening, margin, clearing, the ring) disables "Garder".
function ffDropResult() {
  FF.result = null;
  $id('bFalKeep').disabled = true;
}

function ffLayout() {
  ffDropResult();
  FF.gen++;
  const { w, h, img } = FF.im;
  const L = fillLayout(w, h, $id('falMargin').value);
  Object.assign(FF, { m: L.m, W: L.W, H: L.H, sc: L.sc });
  FF.src = newCanvas(L.W, L.H);
  FF.src.getContext('2d').drawImage(img, L.m, L.m);
  FF.mask = newCanvas(L.W, L.H);
  ffFill(FF.mask, '#000');
  const cv = $id('falCv');
  cv.width = L.cw;
  cv.height = L.ch;
  ffDraw();
}

function ffFill(cv, colour) {
  const cx = cv.getContext('2d');
  cx.fillStyle = colour;
  cx.fillRect(0, 0, cv.width, cv.height);
}

function ffDraw() {
  const cv = $id('falCv'), cx = cv.getContext('2d');
  cx.save();
  for (let y = 0; y < cv.height; y += FF_CHECK) {
    for (let x = 0; x < cv.width; x += FF_CHECK) {
      cx.fillStyle = ((x + y) / FF_CHECK) % 2 === 0 ? '#e9ecf1' : '#cfd3da';
      cx.fillRect(x, y, FF_CHECK, FF_CHECK);
    }
  }
  cx.drawImage(FF.result || FF.src, 0, 0, cv.width, cv.height);
  if (!FF.result) ffDrawMask(cx, cv.width, cv.height);
  cx.restore();
}

// The mask in red: black adds nothing in "screen" mode. Tinted at display size,
// so a stroke costs the same whatever the piece's size.
function ffDrawMask(cx, cw, ch) {
  const red = newCanvas(cw, ch), rx = red.getContext('2d');
  rx.drawImage(FF.mask, 0, 0, cw, ch);
  rx.globalCompositeOperation = 'multiply';
  rx.fillStyle = '#ff3b30';
  rx.fillRect(0, 0, cw, ch);
  cx.globalAlpha = 0.5;
  cx.globalCompositeOperation = 'screen';
  cx.drawImage(red, 0, 0);
  cx.globalAlpha = 1;
  cx.globalCompositeOperation = 'source-over';
  cx.setLineDash([4, 4]);
  cx.strokeStyle = '#2f6fd6';
  cx.strokeRect(FF.m * FF.sc, FF.m * FF.sc, FF.im.w * FF.sc, FF.im.h * FF.sc);
}

function ffDot(e) {
  const cv = $id('falCv');
  const d = fillDisc(e.clientX, e.clientY, cv.getBoundingClientRect(), cv.width, cv.height, FF.sc, $id('falBrush').value);
  const cx = FF.mask.getContext('2d');
  cx.fillStyle = ffPaint && ffPaint.erase ? '#000' : '#fff';
  cx.beginPath();
  cx.arc(d.x, d.y, d.r, 0, 2 * Math.PI);
  cx.fill();
  ffDraw();
}

function ffClear() {
  ffFill(FF.mask, '#000');
  ffDropResult();
  ffDraw();
}

// "Prolonger les bords": a ring around the piece's outline, added to the mask.
// The registry's alpha map is the picture's own alpha, as drawn into src.
function ffRing() {
  const { w, h, alpha } = FF.im;
  const runs = alpha
    ? fillRing(alpha, 1, w, h, FF.m, fillRingRadius(w, h))
    : fillRing(FF.src.getContext('2d').getImageData(FF.m, FF.m, w, h).data, 4, w, h, FF.m, fillRingRadius(w, h));
  const path = new Path2D();
  for (let i = 0; i < runs.length; i += 3) path.rect(runs[i], runs[i + 1], runs[i + 2], 1);
  const cx = FF.mask.getContext('2d');
  cx.fillStyle = '#fff';
  cx.fill(path);
  ffDropResult();
  ffDraw();
}

// The result as a variant of the piece, found again by its id: an undo, an open
// or a deletion since may have taken the piece or its attachment away.
function ffTarget() {
  const s = FF.s && slotById(FF.s.id);
  return s && attOf(s, FF.an) ? s : null;
}

function ffGone() {
  $id('falState').textContent = T("La pièce n'existe plus (annulée, supprimée ou autre projet) : rien n'a été ajouté.");
  ffDropResult();
  return false;
}

// arg: { name, entry } — the new image, already decoded.
COMMANDS.keepFill = {
  undo: true, refresh: 'all',
  can: (arg) => (!FF.result || !arg ? false : ffTarget() ? true : ffGone()),
  run: ({ name, entry }) => {
    const s = ffTarget();
    images[name] = entry;
    s.atts[name] = ATT_KINDS.region.make(name, piecePlacement(FF.att));
    s.attachment = name;
    hideModal('falModal');
    toast(T('Nouvelle image « ' + name + ' » ajoutée et affichée. L\'ancienne reste dans les variantes.'));
  },
};

// A free name in the registry and among the piece's own attachments.
function ffNewName() {
  const s = ffTarget();
  return fillImageName(FF.att.image || FF.an, (k) => !!imageOf(k) || !!(s && own(s.atts, k)));
}

async function ffKeep() {
  if (!FF.result) return;
  if (!ffTarget()) { ffGone(); return; }
  const keep = $id('bFalKeep');
  keep.disabled = true;
  const name = ffNewName();
  try {
    const entry = await decodeImage(name, FF.result.toDataURL('image/png'));
    if (runCommand('keepFill', { name, entry }) === false) return;
    FF.result = null;
  } catch (e) {
    $id('falState').textContent = errText(e);
  } finally {
    keep.disabled = !FF.result;
  }
}

// The mask buttons act once a picture is loaded.
Object.assign(COMMANDS, {
  clearFillMask: { label: 'Effacer le masque', buttons: ['bFalClear'], can: () => !!FF.mask, run: () => ffClear() },
  ringFillMask: { label: 'Prolonger les bords', buttons: ['bFalRing'], can: () => !!FF.mask, run: () => ffRing() },
  keepFillResult: { label: 'Garder', buttons: ['bFalKeep'], run: () => ffKeep() },
  closeFill: { label: 'Fermer', buttons: ['bFalClose'], run: () => hideModal('falModal') },
});

function bindFillDialog() {
  const cv = $id('falCv');
  cv.addEventListener('pointerdown', (e) => {
    if (FF.result || !FF.mask) return;
    cv.setPointerCapture(e.pointerId);
    ffPaint = { erase: e.altKey || e.button === 2 };
    ffDot(e);
  });
  cv.addEventListener('pointermove', (e) => { if (ffPaint) ffDot(e); });
  const end = () => { ffPaint = null; };
  cv.addEventListener('pointerup', end);
  cv.addEventListener('pointercancel', end);
  cv.addEventListener('contextmenu', (e) => e.preventDefault());
  $id('falMargin').addEventListener('change', () => { if (FF.im) ffLayout(); });
}

// Piece completion through the engine's image fill: the inspector's button and
// the request behind "Lancer", whose answer is green-keyed and merged.
'use strict';

// Only with the engine, in setup mode, on a piece whose shown attachment is a region.
function inspFal(s) {
  if (!LOCAL || V.mode !== 'setup') return;
  const att = attOf(s, s.attachment);
  if (!isFlatPicture(att)) return;
  const b = btn(T("Compléter avec l'IA (fal.ai)"), () => ffOpen(s, s.attachment));
  b.title = T('Dessine les parties cachées ou manquantes de la pièce');
  inspEl.appendChild(b);
}
INSPECTOR_SECTIONS.slot.push(inspFal);

function ffPixels(cv) {
  return cv.getContext('2d').getImageData(0, 0, cv.width, cv.height);
}

// The picture sent: the piece over flat green, the colour the answer is keyed on.
function ffGreenImage() {
  const cv = newCanvas(FF.W, FF.H), cx = cv.getContext('2d');
  cx.fillStyle = '#00ff00';
  cx.fillRect(0, 0, FF.W, FF.H);
  cx.drawImage(FF.src, 0, 0);
  return cv.toDataURL('image/png');
}

// The answer drawn at the working size, merged by the mask as it was sent.
function ffMerge(img, mask) {
  const out = newCanvas(FF.W, FF.H), cx = out.getContext('2d');
  cx.drawImage(img, 0, 0, FF.W, FF.H);
  const px = ffPixels(out);
  fillMerge(ffPixels(FF.src).data, px.data, mask);
  cx.putImageData(px, 0, 0);
  return out;
}

async function ffGo() {
  if (!FALKEY) { toast(T("Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »).")); return; }
  if (!FF.mask) return;
  const mask = ffPixels(FF.mask).data;
  if (!fillMaskPainted(mask)) { toast(T("Peins d'abord les zones à dessiner.")); return; }
  const body = { image: ffGreenImage(), mask: FF.mask.toDataURL('image/png'), prompt: fillPrompt($id('falPrompt').value) };
  const go = $id('bFalGo'), state = $id('falState'), gen = FF.gen;
  go.disabled = true;
  state.textContent = T("L'IA dessine… (environ 10 à 30 secondes)");
  try {
    const r = await localApi('/api/fal/fill', body);
    const img = await genImg(r && r.image).catch(() => { throw new Error('Image illisible'); });
    // Another piece or margin since the request: its answer no longer fits.
    if (gen !== FF.gen) { state.textContent = ''; return; }
    FF.result = ffMerge(img, mask);
    ffDraw();
    state.textContent = T('Regarde le résultat : « Garder » l\'ajoute comme variante de la pièce.');
    $id('bFalKeep').disabled = false;
  } catch (e) {
    if (gen === FF.gen) state.textContent = errText(e);
  } finally {
    go.disabled = false;
  }
}

COMMANDS.runFill = { label: 'Lancer (≈ 0,05 $)', buttons: ['bFalGo'], run: () => ffGo() };

// rigDrawing: a drawing and its joints become the whole character, 15 bones and a
// few weighted mesh layers (the body in one piece, the arms, objects in front).
'use strict';

// The project the run built, while the user has not replaced it (undo, open)
// during an image edit or load: its pieces go nowhere else.
function rigStillOn(doc) {
  if (S !== doc) throw staleRun();
}

// The layers' images, encoded side by side, then one piece per layer in layer order:
// its image in the registry, a slot on the root holding its mesh.
async function rigPieces(R, layers, doc) {
  const made = layers.map((layer) => ({ layer, img: layerImage(R, layer) })).filter((m) => m.img);
  const urls = made.map((m) => pngDataURL(bytesCanvas(m.img.px, m.img.w, m.img.h)));
  // a run that ends early awaits none of the later encodes: their failures are no news
  for (const u of urls) u.catch(() => {});
  for (let i = 0; i < made.length; i++) {
    const { layer, img } = made[i];
    const url = await urls[i];
    rigStillOn(doc);
    const key = freeImageKey(cleanName('perso_' + layer.n));
    await loadImageFromSrc(key, url);
    rigStillOn(doc);
    const atts = dict();
    atts[key] = layerMesh(R, layer, img, key);
    S.slots.push({ id: nid('s'), name: layer.n, bone: 'root', attachment: key, atts, color: 'ffffffff', blend: 'normal' });
  }
}

async function rigDrawing(cv, pts, opt) {
  const d = canvasBytes(cv);
  const arm = opt.arm ? canvasBytes(opt.arm) : null;
  const R = rigState(d, cv.width, cv.height, pts, Object.assign({}, opt, { arm }));
  rigPixels(R);
  const doc = S;
  const layers = await rigHiddenAndLayers(R);
  await rigPieces(R, layers, doc);
  V.sel = null;
  V.anim = 0;
  V.time = 0;
  setMode('setup');
  refreshAll();
  fit();
}

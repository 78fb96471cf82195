// rigDrawing: a drawing and its joints become the whole character, 15 bones and a
// few weighted mesh layers (the body in one piece, the arms, objects in front).
'use strict';

// One layer as a piece: its image in the registry, a slot on the root holding its mesh.
async function rigPiece(R, layer) {
  const img = layerImage(R, layer);
  if (!img) return;
  const key = freeImageKey(cleanName('perso_' + layer.n));
  await loadImageFromSrc(key, bytesCanvas(img.px, img.w, img.h).toDataURL('image/png'));
  const mesh = layerMesh(R, layer, img, key);
  const atts = dict();
  atts[key] = mesh;
  S.slots.push({ id: nid('s'), name: layer.n, bone: 'root', attachment: key, atts, color: 'ffffffff', blend: 'normal' });
}

async function rigDrawing(cv, pts, opt) {
  const d = canvasBytes(cv);
  const arm = opt.arm ? canvasBytes(opt.arm) : null;
  const R = rigState(d, cv.width, cv.height, pts, Object.assign({}, opt, { arm }));
  rigPixels(R);
  const layers = await rigHiddenAndLayers(R);
  for (const layer of layers) await rigPiece(R, layer);
  V.sel = null;
  V.anim = 0;
  V.time = 0;
  setMode('setup');
  refreshAll();
  fit();
}

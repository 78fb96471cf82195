// Stage bindings: pointer, wheel, drop, the toolbox and the HUD buttons.
'use strict';

function stagePoint(e) {
  const b = stageBox();
  return [e.clientX - b.left, e.clientY - b.top];
}

function modsOf(e) {
  return { button: e.button, shift: e.shiftKey, alt: e.altKey };
}

function bindStage() {
  RELABEL.push(ikLenLabel, bonesLabel);
  const cv = document.getElementById('stage');
  cv.addEventListener('pointerdown', (e) => {
    try { cv.setPointerCapture(e.pointerId); } catch (err) { /* the gesture still works inside */ }
    const [sx, sy] = stagePoint(e);
    pressStage(sx, sy, modsOf(e));
    if (e.button === 1) e.preventDefault();
    req();
  });
  cv.addEventListener('pointermove', (e) => { const [sx, sy] = stagePoint(e); dragTo(sx, sy, modsOf(e)); });
  for (const ev of ['pointerup', 'pointercancel', 'lostpointercapture']) cv.addEventListener(ev, dragEnd);
  cv.addEventListener('pointerleave', () => { leaveStage(); req(); });
  cv.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [sx, sy] = stagePoint(e);
    zoomAt(sx, sy, e.deltaY);
  }, { passive: false });
  bindDrop();
}

function bindDrop() {
  const wrap = document.getElementById('stageWrap'), over = document.getElementById('drop');
  const show = (yes) => { if (over) over.hidden = !yes; };
  wrap.addEventListener('dragover', (e) => { e.preventDefault(); show(true); });
  wrap.addEventListener('dragleave', (e) => { if (e.target === wrap || e.target.id === 'stage') show(false); });
  wrap.addEventListener('drop', (e) => {
    e.preventDefault();
    show(false);
    addChosenFiles(e.dataTransfer ? e.dataTransfer.files : []);
  });
}

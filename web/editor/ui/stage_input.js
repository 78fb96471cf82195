// Stage bindings: pointer, wheel, drop (also the desktop window's), the toolbox and the HUD buttons.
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

// A project file dropped opens (asking first over unsaved work); the rest is imported
// into it once it is open, not into the project it replaces.
async function dropFiles(files) {
  const list = Array.from(files || []);
  const project = list.find((f) => /\.json$/i.test(String(f.name)));
  if (project) await openProjectFile(project);
  return addChosenFiles(list.filter((f) => !/\.json$/i.test(String(f.name))));
}

// The desktop window's view gives the page a file manager's drop without its files: the
// host reads them and hands them over in an event. Should the view ever give them too,
// the one drop is not taken twice.
var dropTakenAt = { page: -Infinity, host: -Infinity };

function dropOnce(from, other) {
  const now = performance.now();
  if (now - dropTakenAt[other] < 2000) return false;
  dropTakenAt[from] = now;
  return true;
}

function hostDropRefusal(f) {
  if (f.error === 'too_big') {
    return LG('« ' + f.name + ' » est trop gros pour être déposé : ajoute-le avec « + Ajouter ».',
      '“' + f.name + '” is too big to be dropped: add it with “+ Add”.');
  }
  if (f.error === 'not_a_file') {
    return LG('« ' + f.name + ' » n’est pas un fichier ordinaire (dossier, tube, appareil ou fichier du système) : il n’a pas été déposé.',
      '“' + f.name + '” is not an ordinary file (a folder, a pipe, a device or a system file): it was not dropped.');
  }
  return LG('« ' + f.name + ' » n’a pas pu être lu.', '“' + f.name + '” could not be read.');
}

function hostDroppedFiles(detail) {
  let list;
  try { list = JSON.parse(detail); } catch (e) { return; }
  if (!Array.isArray(list) || !list.length || !dropOnce('host', 'page')) return;
  const refused = list.filter((f) => f.error);
  if (refused.length) toast(refused.map(hostDropRefusal).join(' '));
  const files = list.filter((f) => !f.error && typeof f.data === 'string')
    .map((f) => new File([binaryBytes(atob(f.data))], String(f.name), { type: String(f.type || '') }));
  if (files.length) dropFiles(files);
}

function bindDrop() {
  const wrap = document.getElementById('stageWrap'), over = document.getElementById('drop');
  const show = (yes) => { if (over) over.hidden = !yes; };
  wrap.addEventListener('dragover', (e) => { e.preventDefault(); show(true); });
  wrap.addEventListener('dragleave', (e) => { if (e.target === wrap || e.target.id === 'stage') show(false); });
  wrap.addEventListener('drop', (e) => {
    e.preventDefault();
    show(false);
    const files = e.dataTransfer ? e.dataTransfer.files : [];
    if (files.length && dropOnce('page', 'host')) dropFiles(files);
  });
  document.addEventListener('tarnwick-host-drop', (e) => hostDroppedFiles(e.detail));
}

// The image library, adding pictures, variants, and the reference picture.
'use strict';

var libEl = null;  // found at the first build

function refreshLib() {
  libEl = libEl || $id('lib');
  if (!libEl) return;
  libEl.replaceChildren();
  const keys = Object.keys(images);
  for (const key of keys) {
    const b = el('button', 'th');
    b.type = 'button';
    b.title = shownName(key, NAME_MAX);
    b.setAttribute('translate', 'no');
    const img = document.createElement('img');
    img.alt = '';
    img.src = pictureThumb(images[key]);
    b.appendChild(img);
    b.appendChild(el('span', null, shownName(key)));
    b.addEventListener('click', () => libClick(key));
    libEl.appendChild(b);
  }
  const hint = $id('libHint');
  if (hint) hint.hidden = keys.length > 0;
}

// The piece's shown attachment, which a library image replaces in a skin.
function shownVariant(s) {
  return s && s.attachment != null && own(s.atts, s.attachment) ? s.attachment : null;
}

// A click on a library image: in a skin other than the default, it replaces the
// selected piece's shown image there; else it becomes a variant of the piece.
COMMANDS.libClick = {
  undo: true, refresh: 'all',
  can: (key) => {
    const s = selectedSlot();
    if (!s) return refuse("Sélectionne une pièce puis clique une image pour l'ajouter comme variante (ex. yeux fermés).");
    if (V.skin > 0 && shownVariant(s)) return true;
    return !own(s.atts, key) || refuse('Cette image est déjà une variante de la pièce.');
  },
  run: (key) => {
    const s = selectedSlot();
    const vis = shownVariant(s);
    if (V.skin > 0 && vis) {
      const skin = S.skins[V.skin];
      const per = own(skin.atts, s.id) || (skin.atts[s.id] = dict());
      per[vis] = ATT_KINDS.region.make(key, piecePlacement(s.atts[vis]));
      toast('« ' + vis + ' » remplacée par « ' + key + ' » dans la skin « ' + skin.name + ' ».');
      return;
    }
    s.atts[key] = ATT_KINDS.region.make(key, piecePlacement(vis ? s.atts[vis] : null));
    toast('« ' + key + ' » ajoutée comme variante de « ' + s.name + ' ».');
  },
};

function libClick(key) { return runCommand('libClick', key); }

// A batch with an unreadable picture adds nothing and takes no undo step.
async function addImageFiles(files) {
  const all = Array.from(files || []);
  const list = all.filter(isPictureFile);
  const skipped = skippedFilesText(all.filter((f) => !isPictureFile(f)));
  if (!list.length) {
    if (skipped) toast(skipped);
    return;
  }
  await runCommand('addImages', { list, skipped });
}

COMMANDS.addImages = {
  undo: true,
  prepare: async ({ list, skipped }) => ({ decoded: await decodeImageFiles(list), skipped }),
  can: ({ decoded }) => roomOrRefuse('slots', decoded.length),
  run: ({ decoded, skipped }) => placeImages(decoded, skipped),
};

// Each picture a piece on the root bone, in a row right of the scene.
function placeImages(decoded, skipped) {
  let left, bottom;
  if (S.slots.length) {
    const B = sceneBounds(computePose(false, 0));
    left = B.x1 + 60; bottom = B.y0;
  } else {
    left = -(decoded.length - 1) * 120 / 2; bottom = 0;
  }
  const names = new Set(S.slots.map((s) => s.name));
  for (const [key, im] of decoded) {
    images[key] = im;
    keptPictures.add(key);
    const region = ATT_KINDS.region.make(key, { x: r2(left + im.w / 2), y: r2(bottom + im.h / 2) });
    const name = freeName(key, names);
    names.add(name);
    S.slots.push(newSlot(name, rootId(), { [key]: region }, key));
    left += im.w + 30;
  }
  refreshAll();
  fit();
  const n = decoded.length;
  toast(LG(n + ' image(s) ajoutée(s). Place-les pour assembler ton personnage.', n + ' image(s) added. Arrange them to assemble your character.') +
    (skipped ? ' ' + skipped : ''));
}

// The file router: files an importer takes go to it, one importer after the
// other; every other file goes first, together, to addImageFiles.
async function addFiles(files) {
  const list = Array.from(files || []);
  const claimed = new Set();
  const taken = FILE_IMPORTERS.map((imp) => list.filter((f) => !claimed.has(f) && imp.accepts(f) && claimed.add(f)));
  await addImageFiles(list.filter((f) => !claimed.has(f)));
  for (let i = 0; i < FILE_IMPORTERS.length; i++) if (taken[i].length) await FILE_IMPORTERS[i].add(taken[i]);
}

function addChosenFiles(files) {
  return Promise.resolve().then(() => addFiles(files)).catch((e) => toast(e && e.message ? e.message : String(e)));
}

function refScaleValue() {
  const n = readNumber($id('refScale').value);
  return n ? n : 1;
}

async function chooseRef(file) {
  if (!file) return;
  try {
    const src = await fileToDataURL(file);
    const im = await decodeImage('ref', src);
    setRef({ src, img: im.img, w: im.w, h: im.h, opacity: Number($id('refOp').value), scale: refScaleValue(), x: 0, y: 0 });
    fit();
    watchUnsaved();
  } catch (e) { /* a picture that cannot be decoded changes nothing */ }
}

// The reference picture is not part of the project: no undo step.
COMMANDS.removeRef = { label: 'Retirer', buttons: ['bRefDel'], refresh: 'view', run: () => { setRef(null); watchUnsaved(); } };

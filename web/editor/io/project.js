// The project file: writing it, checking and decoding one before it replaces
// the open project.
'use strict';

var PROJECT_FILE = 'projet_marionnette.json';

// `srcOf(key)`: a picture's data URL as the file holds it.
function saveProjectData(srcOf = (k) => images[k].src) {
  const imgs = {};
  for (const k of savedPictureKeys()) imgs[k] = { src: srcOf(k) };
  return {
    format: 'tarnwick',
    version: 1,
    uid,
    S,
    images: imgs,
    ref: ref ? { src: ref.src, opacity: ref.opacity, scale: ref.scale, x: ref.x, y: ref.y } : null,
  };
}

// The data URL text (pictureSrcBlob) of every picture the file holds, the pictures added
// meanwhile too. All are asked for at once, the largest first: the workers take them as
// they are free.
async function pictureSrcBlobs() {
  const made = new Map(), progress = progressLine(LG('Enregistrement du projet', 'Saving the project'));
  const size = (e) => e.w * e.h;
  let done = 0;
  for (let todo; (todo = savedPictureKeys().map((k) => images[k]).filter((e) => !made.has(e))).length;) {
    const total = made.size + todo.length;
    await Promise.all(todo.sort((a, b) => size(b) - size(a)).map(async (e) => {
      made.set(e, await pictureSrcBlob(e));
      progress(++done, total);
    }));
  }
  return made;
}

// The text JSON.stringify(saveProjectData()) would give, as a Blob of the state's
// snapshot texts (`state`) and the pictures' own Blobs where their data URLs go (a
// data URL needs no escaping). The texts are encoded a few MiB a turn, each run a
// Blob of its own that the file's Blob holds without a copy.
async function projectFileBlob(srcs, state = snapBuild(S, heldText)) {
  const data = saveProjectData(() => '');
  const parts = ['{'];
  Object.keys(data).forEach((k, i) => {
    parts.push((i ? ',' : '') + JSON.stringify(k) + ':');
    if (k === 'S') snapParts(state, parts);
    else if (k === 'images') imageParts(Object.keys(data.images), srcs, parts);
    else parts.push(JSON.stringify(data[k]));
  });
  parts.push('}');
  return new Blob(await blobRuns(parts));
}

var BLOB_RUN_CHARS = 4 * 1024 * 1024;

async function blobRuns(parts) {
  const runs = [];
  let run = [], size = 0;
  for (const p of parts) {
    run.push(p);
    size += typeof p === 'string' ? p.length : 0;
    if (size < BLOB_RUN_CHARS) continue;
    runs.push(new Blob(run));
    run = [];
    size = 0;
    await givePageATurn();
  }
  runs.push(new Blob(run));
  return runs;
}

function imageParts(keys, srcs, parts) {
  parts.push('{');
  keys.forEach((k, i) => parts.push((i ? ',' : '') + JSON.stringify(k) + ':{"src":"', srcs.get(images[k]), '"}'));
  parts.push('}');
}

// Why the project file could not be made, as a sentence: the pictures' PNGs or the
// file's text may not get their memory (a canvas refused, an array or a worker lost).
function saveFailedText(e) {
  const memory = e instanceof RangeError || /memory|mémoire|arrière-plan|background/i.test(String(e && e.message));
  if (memory) {
    return LG('Le projet n’a pas été enregistré : la mémoire a manqué pour écrire ses images. Il reste ouvert ; ferme d’autres programmes, puis réessaie.',
      'The project was not saved: memory ran out while writing its pictures. It stays open; close other programs, then try again.');
  }
  const why = String((e && e.message) || e).replace(/\.$/, '');
  return LG('Le projet n’a pas été enregistré : ' + why + '. Il reste ouvert.', 'The project was not saved: ' + why + '. It stays open.');
}

// The state is printed once, in turns and of one model (an edit meanwhile prints it
// again at once): the file and the saved print say the same. A file that cannot be made
// is said, and the project stays open and unsaved.
async function saveProject() {
  let state, file;
  try {
    const srcs = await pictureSrcBlobs();
    const rev = modelRev, doc = S;
    state = await snapBuildInTurns(S, givePageATurn, heldText);
    if (modelRev !== rev || S !== doc) state = snapBuild(S, heldText);
    file = await projectFileBlob(srcs, state);
  } catch (e) {
    toast(saveFailedText(e));
    return false;
  }
  const print = projectPrint(state);
  const saved = await saveFile(PROJECT_FILE, file);
  if (saved) markSaved(print);
  return saved;
}

function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Checks a parsed project file before anything is replaced; the model's own completion
// (ensureModel) mends the rest. Returns the id counter to use and the repairs made.
// `counted`: the count bounds were checked where the file was read.
function checkProject(obj, counted = false) {
  if (!isRecord(obj) || obj.format !== 'tarnwick') {
    throw new Error('Ce fichier n\'est pas un projet Tarnwick.');
  }
  if (!isRecord(obj.S)) throw new Error(LG('Ce projet est endommagé : état du projet manquant.', 'This project is damaged: project state missing.'));
  const out = !counted && projectBoundProblem(obj.S, isRecord(obj.images) ? obj.images : null);
  if (out) throw new Error(unreadableProject(out));
  if (obj.images != null && !isRecord(obj.images)) throw new Error(LG('Ce projet est endommagé : images illisibles.', 'This project is damaged: unreadable images.'));
  // Only pictures and sounds carried inside the file: nothing is fetched from outside.
  for (const [k, im] of Object.entries(obj.images || {})) {
    if (!isRecord(im) || !isImageDataURL(im.src)) throw new Error('Image illisible : ' + shownName(k));
  }
  const fixes = [];
  for (const ev of Array.isArray(obj.S.events) ? obj.S.events : []) {
    if (isRecord(ev) && ev.audioData != null && !/^data:/i.test(String(ev.audioData))) {
      delete ev.audioData;
      fixes.push(LG('son de « ', 'sound of “') + ev.name + LG(' »', '”'));
    }
  }
  if (obj.ref != null && !(isRecord(obj.ref) && isImageDataURL(obj.ref.src))) fixes.push(LG('image de référence', 'reference picture'));
  const n = obj.uid;
  return { uid: typeof n === 'number' && Number.isFinite(n) && n ? Math.floor(n) : 1000, fixes };
}

// Decodes everything first: a file that fails anywhere leaves the open project as it was.
async function stageProject(obj, counted = false) {
  const { uid: nextUid, fixes } = checkProject(obj, counted);
  const pictures = [];
  for (const [k, im] of Object.entries(obj.images || {})) pictures.push([k, await decodeImage(k, im.src)]);
  const r = obj.ref;
  let newRef = null;
  if (isRecord(r) && isImageDataURL(r.src)) {
    const img = await decodeRef(r.src);
    newRef = {
      src: r.src, img, w: img ? img.naturalWidth : 0, h: img ? img.naturalHeight : 0,
      opacity: finiteOr(r.opacity, 0.35), scale: finiteOr(r.scale, 1), x: finiteOr(r.x, 0), y: finiteOr(r.y, 0),
    };
  }
  const raised = completeState(obj.S, nextUid);
  const least = PROJECT_LIMITS.minDuration, n = raised + ' animation' + (raised > 1 ? 's' : '');
  if (raised) fixes.push(LG('durée portée à ' + String(least).replace('.', ',') + ' s (' + n + ')', 'duration raised to ' + least + ' s (' + n + ')'));
  return { S: obj.S, uid: nextUid, fixes, pictures, ref: newRef, state: await snapBuildInTurns(obj.S, givePageATurn, heldText) };
}

// The state as the open will make it (tidyDocument), so that the opened project's print
// is made before it replaces anything; the open project is left as it was. Answers how
// many animations had their duration raised.
function completeState(state, from) {
  const live = S, liveUid = uid, skin = V.skin;
  try {
    setDocument(state, from);
    return tidyDocument();
  } finally {
    setDocument(live, liveUid);
    V.skin = skin;
  }
}

function commitProject(staged) {
  const { fixes } = staged;
  for (const k of Object.keys(images)) delete images[k];
  keptPictures.clear();
  for (const [k, e] of staged.pictures) {
    images[k] = e;
    keptPictures.add(k);
  }
  setRef(staged.ref);
  clearHistory();
  replaceDocument(staged.S, { reason: 'open', uid: staged.uid, pictures: true });
  if (uid !== staged.uid) fixes.push('uid');
  markSaved(projectPrint(staged.state));
  toast(fixes.length ? LG('Projet ouvert (réparé : ', 'Project opened (repaired: ') + fixes.join(', ') + ').' : 'Projet ouvert.');
}

async function loadProject(obj) {
  commitProject(await stageProject(obj));
}

// The whole message for a file that cannot be opened, in the page's language.
function unreadableProject(why) {
  return LG('Projet illisible : ' + why.fr + '. Le projet ouvert est conservé.',
    'Unreadable project: ' + why.en + '. The open project was kept.');
}

function parseProject(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new Error(unreadableProject({ fr: 'le fichier est tronqué ou n’est pas du JSON', en: 'the file is truncated or is not JSON' }));
  }
}

// A file this long is read off the page's thread, where a worker can: parsed and
// checked against the count bounds there (a file past one is refused without the page
// parsing it), then handed over as texts the page parses a slice at a time.
var PROJECT_READ_OFF_PAGE = 1 << 20;  // bytes
var LONG_TEXT = 1 << 16;               // characters of a text handed over as it is
var LIST_SLICE = 2000;                 // entries of a list of plain records in one text

// A value JSON.stringify prints as it stands (json_steps.js takes it too).
function isPlainLeaf(v) {
  return v === null || typeof v !== 'object' || typeof v.toJSON === 'function';
}

function isFlatRecord(v) {
  if (isPlainLeaf(v)) return true;
  for (const k in v) if (!isPlainLeaf(v[k])) return false;
  return true;
}

// The parsed file (a File or Blob), and whether its counts are already checked.
async function readProjectFile(file) {
  if (file.size < PROJECT_READ_OFF_PAGE || !workersAvailable()) return { obj: parseProject(await file.text()), counted: false };
  const parts = await runJob('read_project', file, { transfer: [], label: LG('Lecture du projet', 'Reading the project') });
  return { obj: await joinProjectSlices(parts), counted: true };
}

WORKER_JOBS.read_project = {
  run: async (file) => {
    const obj = parseProject(await file.text());
    const out = isRecord(obj) && obj.format === 'tarnwick' && isRecord(obj.S) && projectBoundProblem(obj.S, isRecord(obj.images) ? obj.images : null);
    if (out) throw new Error(unreadableProject(out));
    return { result: projectSlices(obj) };
  },
};

// The parsed file as the page takes it: its long lists of plain records emptied and
// their entries as texts of LIST_SLICE entries, its long texts taken out as they are,
// each with where it goes; then the rest as one text.
function projectSlices(obj) {
  const slices = [];
  const cut = (v, path) => {
    for (const k of Object.keys(v)) {
      const e = v[k], at = path.concat(Array.isArray(v) ? Number(k) : k);
      if (typeof e === 'string' && e.length > LONG_TEXT) {
        slices.push({ at, text: e });
        v[k] = '';
      } else if (Array.isArray(e) && e.length > LIST_SLICE && e.every(isFlatRecord)) {
        for (let i = 0; i < e.length; i += LIST_SLICE) slices.push({ at, list: JSON.stringify(e.slice(i, i + LIST_SLICE)) });
        v[k] = [];
      } else if (e !== null && typeof e === 'object') {
        cut(e, at);
      }
    }
  };
  if (obj !== null && typeof obj === 'object') cut(obj, []);
  return { rest: JSON.stringify(obj), slices };
}

async function joinProjectSlices({ rest, slices }) {
  const obj = JSON.parse(rest);
  for (const { at, text, list } of slices) {
    await givePageATurn();
    const into = at.slice(0, -1).reduce((o, k) => o[k], obj), k = at[at.length - 1];
    if (list === undefined) into[k] = text;
    else for (const e of JSON.parse(list)) into[k].push(e);
  }
  return obj;
}

function finiteOr(v, d) {
  return typeof v === 'number' && isFinite(v) ? v : d;
}

// A reference picture that fails to load does not stop the opening.
function decodeRef(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}


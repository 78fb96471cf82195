// genRig: one finished drawing in, a rigged character out. Prepares the drawing,
// opens its memory, has Claude place and verify the joints, attaches a far arm
// drawn apart, then hands everything to rigDrawing.
'use strict';

var RIG_MAX_SIDE = 1500;

function canvasBytes(cv) {
  return cv.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, cv.width, cv.height).data;
}

function bytesCanvas(d, W, H) {
  const cv = newCanvas(W, H);
  cv.getContext('2d').putImageData(new ImageData(d, W, H), 0, 0);
  return cv;
}

// The drawing scaled to at most 1500 px, its white background cleared, cropped to
// its drawn pixels and 4 px around them. The source picture is never changed.
async function prepareDrawing(src) {
  const img = await genImg(src);
  const k = Math.min(1, RIG_MAX_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
  const w = Math.max(1, Math.round(img.naturalWidth * k)), h = Math.max(1, Math.round(img.naturalHeight * k));
  const full = newCanvas(w, h);
  const g = full.getContext('2d', { willReadFrequently: true });
  g.drawImage(img, 0, 0, w, h);
  const id = g.getImageData(0, 0, w, h);
  genAlphaFromWhite(id.data, w, h);
  const box = alphaBox(id.data, w, h);
  if (!box) throw new Error(LG('Le dessin est vide.', 'The drawing is empty.'));
  const x0 = Math.max(0, box.x0 - 4), y0 = Math.max(0, box.y0 - 4);
  const W = Math.min(w - 1, box.x1 + 4) - x0 + 1, H = Math.min(h - 1, box.y1 + 4) - y0 + 1;
  const cv = newCanvas(W, H);
  cv.getContext('2d').putImageData(id, -x0, -y0);
  return { cv, d: canvasBytes(cv), W, H };
}

function genDrawKey(cv) {
  return drawKey(canvasBytes(cv), cv.width, cv.height, $id('genPose').value, $id('aiPasses').value);
}

function genFindArm(cv) { return findArmMask(canvasBytes(cv), cv.width, cv.height); }

async function askOnSheet(run, prompt, sheet) {
  const blob = await toBlob(sheet);
  return ask(prompt, blob ? [blob] : [], run);
}

function checkOk(v) { return !!v && (v.ok === true || rigPtsOk(v.points)); }
function notesOf(v) { return typeof v.notes === 'string' ? v.notes : ''; }

// The verification passes: the joints as the last valid answer leaves them.
async function verifyJoints(run, dr, job, pts, passes) {
  for (let p = 1; p <= passes; p++) {
    log(LG('Vérification ' + p + ' : Claude regarde le squelette posé sur le dessin…', 'Check ' + p + ': Claude looks at the skeleton on the drawing…'));
    const v = await memo('v' + p, () => askOnSheet(run, jointCheckPrompt(job, pts), rigSheet(dr.cv, pts)), checkOk);
    runGoing(run);
    if (v && v.ok === true) {
      log(LG('✓ Squelette vérifié. ', '✓ Skeleton checked. ') + notesOf(v), 'ok');
      break;
    }
    if (!v || !rigPtsOk(v.points)) break;
    pts = clampPts(v.points, dr.W, dr.H);
    log(notesOf(v) ? '↻ ' + notesOf(v) : LG('Points corrigés.', 'Points fixed.'), 'ai');
  }
  return pts;
}

function readyLine(threeQ) {
  const n = S.bones.length - 1;
  if (threeQ) {
    return LG('✓ Personnage prêt, sans aucune coupure : ' + n + ' os. Le bras du fond est derrière le corps, le bras de devant devant ; à l\'épaule ils restent collés au corps (aucune coupure). Écris un souhait puis « Créer l\'animation ».',
      '✓ Character ready, no cuts: ' + n + ' bones. The far arm is behind the body, the near arm bends with it. Write a wish then "Create animation".');
  }
  return LG('✓ Personnage prêt, sans aucune coupure : ' + n + ' os. Pour mettre un bras derrière le corps : sélectionne-le puis « Passer derrière ». Écris un souhait puis « Créer l\'animation ».',
    '✓ Character ready, no cuts at all: ' + n + ' bones. To put an arm behind the body: select it then "Send backward". Write a wish then "Create animation".');
}

// The prepared drawing becomes the character, under one undo step.
COMMANDS.rigFromDrawing = { undo: true, run: (job) => mountDrawing(job) };

async function mountDrawing({ dr, apart, ans, pts, back, props, threeQ }) {
  const joined = apart && attachArm(dr.d, dr.W, dr.H, apart.mask, ans, pts, back, props);
  if (joined) {
    await rigDrawing(bytesCanvas(joined.body, joined.W, joined.H), joined.pts,
      { back, arm: bytesCanvas(joined.arm, joined.W, joined.H), props: joined.props });
  } else {
    await rigDrawing(dr.cv, pts, threeQ ? { back, props } : { fill: true });
  }
}

// Steps 2 to 13 of a run: from the picture to the character in S.
async function rigFromPicture(run, src, desc, pose, passes) {
  log(LG('1/3 · Je prépare ton dessin (il ne sera pas modifié)…', '1/3 · Preparing your drawing (it won\'t be changed)…'));
  const dr = await prepareDrawing(src);
  await memoOpen(genDrawKey(dr.cv));
  if (Object.keys(MEMO.rec).length) {
    log(LG('♻ Ce dessin a déjà été préparé : je réutilise ce que l\'IA a déjà fait (gratuit).', '♻ This drawing was already prepared: reusing what the AI already did (free).'), 'ok');
  }
  log(LG('2/3 · Claude place les articulations sur le dessin…', '2/3 · Claude places the joints on the drawing…'));
  const threeQ = pose !== 'face';
  const apart = threeQ ? genFindArm(dr.cv) : null;
  if (apart) {
    log(LG('✓ Bras du fond dessiné à part, à côté du personnage : je vais l\'accrocher derrière le corps.', '✓ Far arm drawn separately next to the character: I\'ll attach it behind the body.'), 'ok');
  }
  const job = { W: dr.W, H: dr.H, desc, threeQ, armApart: !!apart };
  const ans = await memo('pts', () => askOnSheet(run, rigJointPrompt(job), rigSheet(dr.cv)), (a) => !!a && rigPtsOk(a.points));
  runGoing(run);
  if (!ans || !rigPtsOk(ans.points)) {
    throw new Error(LG('Claude n\'a pas renvoyé toutes les articulations : réessaie.', 'Claude did not return all the joints: try again.'));
  }
  const pts = await verifyJoints(run, dr, job, clampPts(ans.points, dr.W, dr.H), Number(passes) || 0);
  const props = threeQ ? propsOf(ans, dr.W, dr.H) : [];
  const back = threeQ ? backSide(ans.back_arm, pose) : null;
  log(threeQ
    ? LG('3/3 · Je monte le personnage : le bras du fond derrière, le corps, puis le bras de devant…', '3/3 · Assembling: far arm behind, the body, then the near arm…')
    : LG('3/3 · Le dessin devient souple : corps d\'un seul morceau + 2 bras…', '3/3 · Making the drawing soft: one-piece body + 2 arms…'));
  await runCommand('rigFromDrawing', { dr, apart, ans, pts, back, props, threeQ });
  refreshAll();
  fit();
  log(readyLine(threeQ), 'ok');
}

function genOpenButton(on) {
  const b = $id('bGenOpen');
  if (b) b.disabled = !on;
}

// One AI run (its own stop, the busy state); the memory is written and the
// generator's button given back whatever happens.
async function genRig(src) {
  const desc = String($id('genDesc').value || '').trim();
  const pose = $id('genPose').value || 'tq_d';
  const passes = $id('aiPasses').value;
  hideModal('genModal');
  genOpenButton(false);
  try {
    await aiRunWith(async (run) => {
      try {
        await rigFromPicture(run, src, desc, pose, passes);
      } catch (e) {
        log(runFailText(e), 'bad');
      } finally {
        const hits = await memoClose();
        if (hits) {
          log(LG('♻ ' + hits + ' étape(s) de l\'IA reprise(s) de la mémoire du dessin : gratuites.', '♻ ' + hits + ' AI step(s) reused from the drawing\'s memory: free.'), 'ok');
        }
      }
    });
  } finally {
    genOpenButton(true);
  }
}

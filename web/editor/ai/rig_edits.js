// Drawing to rig, the AI image edits: what the arms hide, the far arm's shoulder
// and the object under the hand, each painted by the image model strictly inside
// its mask, remembered in the drawing memory, never stopping the run on failure.
'use strict';

// One edit: `picture` (RGBA bytes of the drawing's size) over white in the 4:5 frame,
// the mask in white on black, both made by a job from copies it owns. Resolves with the
// answer's RGBA bytes in the drawing's frame, its white background cleared.
async function rigEdit(R, tag, picture, mask, prompt) {
  const ask = () => memoApi(tag, '/api/perso/planche', async () => {
    const shown = await runJob('rig_edit_pictures', { picture: await ownCopy(picture), mask: await ownCopy(mask), W: R.W, H: R.H });
    return { prompt, image: shown.image, mask: shown.mask };
  });
  return memoUse(tag, ask, (reply) => rigAnswer(R, reply && reply.image));
}

// An answer's picture, decoded and read back by a job.
function rigAnswer(R, src) {
  if (!isImageDataURL(src)) return Promise.reject(unreadableAnswer());
  return runJob('rig_answer', { src, W: R.W, H: R.H });
}

// The answer painted into a copy of the drawing, as a job: a pass over every pixel, with
// copies it owns.
async function rigPainted(R, answer, mask, drawn) {
  return runJob('rig_painted', { d: await ownCopy(R.d), N: R.N, answer: await ownCopy(answer), mask: await ownCopy(mask), drawn }, { label: LG(...RIG_STEP) });
}

async function rigHiddenParts(R, mask) {
  const n = maskCount(mask);
  if (n <= 50) return { src: R.d, filled: null };
  const tag = 'cache2_' + n;
  log(LG('L\'IA dessine ce qui est caché sous les bras (' + memoCost(tag) + ')…', 'The AI draws what is hidden under the arms (' + memoCost(tag) + ')…'));
  try {
    const answer = await rigEdit(R, tag, R.d, mask, hiddenPrompt(R));
    const { src } = await rigPainted(R, answer, mask, false);
    let added = 0;
    for (let p = 0; p < R.N; p++) if (mask[p] && drawnAt(src, p)) added++;
    log(LG('✓ Partie cachée dessinée (' + added + ' pixels ajoutés au corps).', '✓ Hidden part drawn (' + added + ' pixels added to the body).'), 'ok');
    return { src, filled: mask };
  } catch (e) {
    log(LG('Partie cachée non dessinée : ', 'Hidden part not drawn: ') + errMsg(e), 'bad');
    return { src: R.d, filled: null };
  }
}

// Three-quarter view, far arm on the body: its upper arm and shoulder completed.
async function rigFarArm(R) {
  log(LG('L\'IA complète le bras du fond (haut du bras et épaule, ' + memoCost('brasfond') + ')…', 'The AI completes the far arm (upper arm and shoulder, ' + memoCost('brasfond') + ')…'));
  try {
    const mask = farShoulderMask(R);
    const answer = await rigEdit(R, 'brasfond', farArmPicture(R), mask, FAR_ARM_PROMPT);
    const far = await rigPainted(R, answer, mask, true);
    log(LG('✓ Bras du fond complété (' + maskCount(far.done) + ' pixels).', '✓ Far arm completed (' + maskCount(far.done) + ' pixels).'), 'ok');
    return far;
  } catch (e) {
    log(LG('Bras du fond non complété : ', 'Far arm not completed: ') + errMsg(e), 'bad');
    return null;
  }
}

async function rigObjects(R) {
  if (!R.backL || !R.props.length) return null;
  const o = objectMasks(R);
  const fr = propNames(R.props, 'objet'), en = propNames(R.props, 'object');
  o.src = R.d;
  o.done = null;
  if (o.nh > 30) {
    const cost = memoCost('objet');
    log(LG('L\'IA dessine la partie de l\'objet cachée sous la main (' + en + ', ' + cost + ')…', 'The AI draws the part of the object hidden under the hand (' + en + ', ' + cost + ')…'));
    try {
      const answer = await rigEdit(R, 'objet', R.d, o.covered, objectPrompt(en));
      o.src = (await rigPainted(R, answer, o.covered, false)).src;
      o.done = objectDone(R, o, answer);
      log(LG('✓ Objet complété (' + maskCount(o.done) + ' pixels) : la main passera derrière.', '✓ Object completed (' + maskCount(o.done) + ' pixels): the hand will go behind.'), 'ok');
    } catch (e) {
      log(LG('Objet non complété : ', 'Object not completed: ') + errMsg(e), 'bad');
    }
  }
  log(LG('✓ Objet au premier plan : ' + fr + '. Le bras de devant passe derrière.', '✓ Foreground object: ' + en + '. The near arm goes behind it.'), 'ok');
  return o;
}

// Step 7 of rigDrawing: the edits in their order, and what they gave each layer.
// hidden: what the arms cover.
async function rigEditFills(R, hidden) {
  const body = await rigHiddenParts(R, hidden);
  const far = R.backL && !R.arm ? await rigFarArm(R) : null;
  const obj = await rigObjects(R);
  return { body, far, obj };
}

// The scripting object window.tarnwick: an outside agent running code in the page
// drives the editor through it with the very functions the interface uses.
'use strict';

// Writing `S` replaces the project state: no undo step and no refresh (the caller
// runs refreshAll), but the state is completed and nothing of the old one stays
// selected, simulated or pending. Only a state record within the project bounds
// is taken, so a caller's slip fails here and not later in every drawing.
function setScriptState(state) {
  if (!state || typeof state !== 'object' || Array.isArray(state)) {
    throw new TypeError(LG('tarnwick.S : un état de projet est attendu ({ bones, slots, anims, … }).',
      'tarnwick.S: a project state object is expected ({ bones, slots, anims, … }).'));
  }
  const out = projectBoundProblem(state);
  if (out) throw new RangeError('tarnwick.S : ' + LG(out.fr, out.en) + '.');
  replaceDocument(state, { reason: 'script', keepView: true });
}

// Members in the order agents know them by; functions are taken now, so each is
// the version in force once every area has loaded.
function scriptingObject() {
  return {
    qaRun, qaFixAll, qaApplyFix, qaShow, qaSheet, qaPoseImage, qaToText, rigInfo,
    rigHints, perfectPrompt, animRules, buildPackAnim, makePack, animToCompact,
    loadProject, saveProjectData, ensureModel,
    addIKFor, addTransformFor, addPathFor, addPhysicsFor, addClipFor, applyIK,
    packAtlas, atlasText, copyKeys, pasteKeys, selectAllKeys, moveMulti,
    fireEvents, startMixPreview, weightPaint, keyOrderNow, keyColorNow, keyConNow,
    orderOffsets, physReset, importPSD, addFiles, solveIK, ikChain, setLang, T,
    easeK, curveCB, drawFrame, animBounds, cutSlotByBones,
    // The pose keeps keys and weights packed until the model says it changed: a
    // caller reading S may edit them in place, so every read says so (and the desktop
    // window learns whether that left unsaved work).
    get S() { modelChanged(); watchUnsaved(); return S; },
    set S(state) { setScriptState(state); },
    V, images, M,
    computePose, makeMesh, bindMesh, createBoneWorld, reattachSlot,
    buildSpine, exportSpine, applyAnimJSON, applyRig, addImageFiles, loadImageFromSrc,
    contactSheet, offscreen, refreshAll, fit, setMode, togglePlay,
    skeletonDesc, piecesDesc, rigToCompact,
  };
}

function publishScripting() {
  window.tarnwick = scriptingObject();
}

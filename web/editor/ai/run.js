// AI runs: one at a time, each with its own stop, and the project and
// animation it works on, so a late answer never lands on something else.
'use strict';

var aiRunNow = null;  // the run the user sees: { ctl, gen, anim, animName, applied }
var aiDocGen = 0;     // counts every replacement of the document, undo included

ON_REPLACE.push(() => { aiDocGen++; });

function aiStopRun() {
  if (aiRunNow) aiRunNow.ctl.abort();
  else if (aiCtl) aiCtl.abort();
}

// A stop between two requests ends the run as a stop during one does.
function runGoing(run) {
  if (run.ctl.signal.aborted) throw cancelled();
}

// A run whose project was replaced (undo, open) applies nothing more.
function runProjectLive(run) {
  return run.gen === aiDocGen;
}

// The index of the run's animation while it is still the one the run made:
// same document, same record, same name; else -1.
function runAnimIndex(run) {
  if (!runProjectLive(run) || !run.anim) return -1;
  const i = S.anims.indexOf(run.anim);
  return i >= 0 && run.anim.name === run.animName ? i : -1;
}

function runTakeAnim(run, i) {
  run.anim = S.anims[i];
  run.animName = run.anim.name;
}

// Thrown when the project changed under a run; ends it with its own line.
function staleRun() {
  return { code: 'stale', message: LG("Le projet a changé pendant la demande : la réponse n'est pas appliquée.",
    'The project changed during the request: the answer is not applied.') };
}

// The line a failed run ends with.
function runFailText(e) {
  return e && e.code === 'stale' ? e.message : errMsg(e);
}

function runRequireProject(run) {
  runGoing(run);
  if (!runProjectLive(run)) throw staleRun();
}

function runRequireAnim(run) {
  runGoing(run);
  const i = runAnimIndex(run);
  if (i < 0) throw staleRun();
  return i;
}

function clearLog() {
  const box = $id('aiLog');
  box.textContent = '';
}

// work(run) under the busy state; its failures end in the log, then then(run)
// closes it while the log is still the run's. A second run while one goes is
// refused: it would take over the stop button.
async function aiRunWith(work, then) {
  if (aiRunNow) {
    toast(LG("L'IA travaille déjà : attends la fin ou clique « Arrêter ».", 'The AI is already working: wait for it or click "Stop".'));
    return false;
  }
  const run = { ctl: new AbortController(), gen: aiDocGen, anim: null, animName: null, applied: false };
  aiRunNow = run;
  aiBusy(true);
  clearLog();
  try {
    await work(run);
  } catch (e) {
    log(runFailText(e), 'bad');
  }
  try {
    if (then) then(run);
  } finally {
    if (aiRunNow === run) aiRunNow = null;
    aiBusy(false);
  }
  return true;
}

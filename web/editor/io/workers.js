// Runs the jobs of WORKER_JOBS off the page's thread.
//
//   runJob(name, input, { transfer, label, onProgress, first }) → Promise of the job's result.
//   - The editor's workers (editor/worker.js, JOB_WORKERS of them) start with the first
//     job (one at once, the others once it is ready) and stay for the next; a job waits
//     for a free one.
//   - `transfer`: the input's buffers and bitmaps to move to the worker (they are then
//     empty on the page), by default every one under the input (movables); the result's
//     own come back moved too.
//   - Where Worker or OffscreenCanvas is missing, or the worker does not start, the same
//     job function runs on the page's thread, yielding to the page about every 40 ms.
//   - Progress: onProgress(done, total) as the job reports it; with a `label`, a step
//     still running after a second shows "label : 45 %" in the status notice.
//   - A job's error rejects with an Error of the same message and own fields (`psd`…).
'use strict';

var WORKER_URL = 'editor/worker.js';
// A step shorter than this shows no progress line.
var PROGRESS_AFTER_MS = 1000;
// Workers at most, all started by the first job: a save encodes several pictures, or
// runs of rows of one, at once; each worker holds a band of rows (the window's own PNG
// writer) or a whole picture (the browser's encoder: 64 MB for 4000 × 4000).
var JOB_WORKERS = Math.max(1, Math.min(6, ((typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2) - 1));

// Each: { worker: promise of the Worker, or of null (the page runs its jobs), calls, busy }.
var jobSlots = [];
var jobStartFailed = false;
var jobWaiting = [];   // jobs waiting for a free slot, first come first served
var jobCount = 0;

function workersAvailable() {
  return typeof Worker === 'function' && typeof OffscreenCanvas === 'function';
}

// The worker says "ready" once its scripts are loaded; an error before then (missing
// file, refused by the page's policy, a script that throws) means the page does the work.
function startWorkerOf(slot) {
  return new Promise((resolve) => {
    if (!workersAvailable()) return resolve(null);
    let w;
    try {
      w = new Worker(WORKER_URL);
    } catch (e) {
      return resolve(null);
    }
    w.onmessage = (e) => {
      if (!e.data || !e.data.ready) return;
      w.onmessage = (e) => jobMessage(slot, e);
      w.onerror = (e) => jobWorkerLost(slot, w, e);
      resolve(w);
    };
    w.onerror = (e) => {
      e.preventDefault();
      w.terminate();
      resolve(null);
    };
  });
}

function newJobSlot() {
  const slot = { calls: new Map(), busy: false };
  slot.worker = startWorkerOf(slot);
  // Where one cannot start, no more are tried, and the page runs the jobs one at a time.
  slot.worker.then((w) => {
    if (w) return;
    jobStartFailed = true;
    if (jobSlots[0] !== slot) jobSlots = jobSlots.filter((s) => s !== slot);
  });
  jobSlots.push(slot);
  return slot;
}

// The first worker (started on the first job, kept for the next).
function startJobWorker() {
  return (jobSlots[0] || newJobSlot()).worker;
}

// Hands free slots, or new ones while there may be more, to the waiting jobs. The
// first job starts one worker, and the others start once it is ready, so that the next
// jobs (a save after an import) find them ready: started together, their scripts load
// at once and hold up the first job (a second of the key bound's opening, under load).
function pumpJobs() {
  if (!jobSlots.length && jobWaiting.length) startWorkersAfter(newJobSlot());
  while (jobWaiting.length) {
    const slot = jobSlots.find((s) => !s.busy) || (jobSlots.length < JOB_WORKERS && !jobStartFailed ? newJobSlot() : null);
    if (!slot) return;
    slot.busy = true;
    jobWaiting.shift()(slot);
  }
}

function startWorkersAfter(first) {
  first.worker.then((w) => {
    while (w && jobSlots.length < JOB_WORKERS && !jobStartFailed) newJobSlot();
  });
}

// `first`: ahead of the jobs already waiting.
function takeJobSlot(first) {
  return new Promise((resolve) => {
    if (first) jobWaiting.unshift(resolve);
    else jobWaiting.push(resolve);
    pumpJobs();
  });
}

function freeJobSlot(slot) {
  slot.busy = false;
  pumpJobs();
}

function jobMessage(slot, e) {
  const { id, progress, result, error } = e.data;
  const call = slot.calls.get(id);
  if (!call) return;
  if (progress) return call.progress(progress[0], progress[1]);
  slot.calls.delete(id);
  if (error) call.reject(Object.assign(new Error(error.message), error.fields));
  else call.resolve(result);
}

// A worker that fails after starting takes its running jobs with it; the next job starts another.
function jobWorkerLost(slot, w, e) {
  e.preventDefault();
  w.terminate();
  jobSlots = jobSlots.filter((s) => s !== slot);
  const calls = [...slot.calls.values()];
  slot.calls.clear();
  for (const call of calls) call.reject(new Error(LG('Le calcul en arrière-plan s’est arrêté.', 'The background work stopped.')));
}

// The status line of a long step: shown from PROGRESS_AFTER_MS on, at each report.
function progressLine(label, onProgress) {
  const t0 = performance.now();
  let last = '';
  return (done, total) => {
    if (onProgress) onProgress(done, total);
    if (!label || performance.now() - t0 < PROGRESS_AFTER_MS) return;
    const share = total ? Math.floor((100 * done) / total) + LG(' %', '%') : String(done);
    const text = label + LG(' : ', ': ') + share;
    if (text !== last) toast(text);
    last = text;
  };
}

function runJobHere(job, input, progress) {
  return Promise.resolve(job.run(input, { progress })).then((out) => out.result);
}

function runJobIn(slot, w, name, input, transfer, progress) {
  const id = ++jobCount;
  return new Promise((resolve, reject) => {
    slot.calls.set(id, { resolve, reject, progress });
    w.postMessage({ id, name, input, lang: I18N.lang }, transfer);
  });
}

// `input` may be a function giving it once a worker is free (a picture's pixels are
// read only then); `first`: the job goes ahead of those waiting.
async function runJob(name, input, { transfer = null, label = '', onProgress = null, first = false } = {}) {
  const job = WORKER_JOBS[name];
  argCheck(job, 'runJob', 'travail inconnu : ' + name, 'unknown job: ' + name);
  const progress = progressLine(label, onProgress);
  const slot = await takeJobSlot(first);
  try {
    const given = typeof input === 'function' ? input() : input;
    const w = await slot.worker;
    if (!w) return await runJobHere(job, given, progress);
    return await runJobIn(slot, w, name, given, transfer || movables(given), progress);
  } finally {
    freeJobSlot(slot);
  }
}

// Runs the jobs of WORKER_JOBS off the page's thread.
//
//   runJob(name, input, { transfer, label, onProgress }) → Promise of the job's result.
//   - The editor's worker (editor/worker.js) starts on the first job and stays for the next.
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

var jobWorker = null;   // null: not tried; then a promise of the worker, or of null
var jobCalls = new Map();
var jobCount = 0;

function workersAvailable() {
  return typeof Worker === 'function' && typeof OffscreenCanvas === 'function';
}

// The worker says "ready" once its scripts are loaded; an error before then (missing
// file, refused by the page's policy, a script that throws) means the page does the work.
function startJobWorker() {
  if (jobWorker) return jobWorker;
  jobWorker = new Promise((resolve) => {
    if (!workersAvailable()) return resolve(null);
    let w;
    try {
      w = new Worker(WORKER_URL);
    } catch (e) {
      return resolve(null);
    }
    w.onmessage = (e) => {
      if (!e.data || !e.data.ready) return;
      w.onmessage = jobMessage;
      w.onerror = (e) => jobWorkerLost(w, e);
      resolve(w);
    };
    w.onerror = (e) => {
      e.preventDefault();
      w.terminate();
      resolve(null);
    };
  });
  return jobWorker;
}

function jobMessage(e) {
  const { id, progress, result, error } = e.data;
  const call = jobCalls.get(id);
  if (!call) return;
  if (progress) return call.progress(progress[0], progress[1]);
  jobCalls.delete(id);
  if (error) call.reject(Object.assign(new Error(error.message), error.fields));
  else call.resolve(result);
}

// A worker that fails after starting takes its running jobs with it; the next job starts another.
function jobWorkerLost(w, e) {
  e.preventDefault();
  w.terminate();
  jobWorker = null;
  const calls = [...jobCalls.values()];
  jobCalls.clear();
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

async function runJob(name, input, { transfer = movables(input), label = '', onProgress = null } = {}) {
  const job = WORKER_JOBS[name];
  argCheck(job, 'runJob', 'travail inconnu : ' + name, 'unknown job: ' + name);
  const progress = progressLine(label, onProgress);
  const w = await startJobWorker();
  if (!w) return runJobHere(job, input, progress);
  const id = ++jobCount;
  return new Promise((resolve, reject) => {
    jobCalls.set(id, { resolve, reject, progress });
    w.postMessage({ id, name, input, lang: I18N.lang }, transfer);
  });
}

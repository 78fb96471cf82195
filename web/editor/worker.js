// The editor's worker: the same job functions as the page (WORKER_JOBS), with the
// scripts they need. Messages: { id, name, input, lang } in; { id, progress: [done,
// total] }, then { id, result } or { id, error: { message, fields } } out.
'use strict';

importScripts(
  'core/model.js', 'core/maths.js', 'core/lang.js',
  'io/jobs.js', 'io/images.js', 'io/psd.js', 'io/psd_pixels.js', 'io/psd_pictures.js',
);

// Own fields of an error (`psd`…) travel with its message.
function errorRecord(e) {
  const fields = {};
  for (const [k, v] of Object.entries(e || {})) if (v === null || typeof v !== 'object') fields[k] = v;
  return { message: String((e && e.message) || e), fields };
}

async function runMessage({ id, name, input, lang }) {
  I18N.lang = lang;
  const progress = (done, total) => postMessage({ id, progress: [done, total] });
  try {
    const job = WORKER_JOBS[name];
    if (!job) throw new Error('unknown job: ' + name);
    const { result, transfer } = await job.run(input, { progress });
    postMessage({ id, result }, transfer || []);
  } catch (e) {
    postMessage({ id, error: errorRecord(e) });
  }
}

// Without a 2D OffscreenCanvas here the jobs cannot draw: failing to start hands them to the page.
if (!new OffscreenCanvas(1, 1).getContext('2d')) throw new Error('no 2D OffscreenCanvas in workers');
onmessage = (e) => { runMessage(e.data); };
postMessage({ ready: true });

// The job table: pixel work that runs in the editor's worker, or on the page's thread
// where there is none. Loaded by both; io/workers.js runs the jobs. No DOM is needed
// in a worker: pictures are drawn on an OffscreenCanvas there.
'use strict';

// name → { run: async (input, job) => ({ result, transfer }) }. `job.progress(done, total)`
// reports a share; `transfer` lists the result's buffers and bitmaps to move, not copy.
// A job awaits givePageATurn() between slices, so on the page's thread it still answers.
var WORKER_JOBS = Object.create(null);

// The page draws on its own canvases, as it did before there were workers.
function jobCanvas(w, h) {
  return typeof document === 'undefined' ? new OffscreenCanvas(w, h) : newCanvas(w, h);
}

// What a finished canvas is handed back as: a bitmap where it can move between threads.
function jobPicture(cv) {
  return typeof cv.transferToImageBitmap === 'function' ? cv.transferToImageBitmap() : cv;
}

function pngBlobOf(cv) {
  if (typeof cv.convertToBlob === 'function') return cv.convertToBlob({ type: 'image/png' });
  return new Promise((resolve) => cv.toBlob(resolve, 'image/png'));
}

// The quality check's verdict on one picture as a job of the editor's worker (or of
// the page where there is none), so a first run reads no picture on the page's thread.
'use strict';

// pic: the picture (w × h) as pictureInput gives it; alpha: its alpha map, or null.
WORKER_JOBS.qa_verdict = {
  async run({ pic, w, h, alpha }) {
    const { cx } = await inputCanvas(pic, w, h);
    const d = qaInkPixels(alpha, w, h, (x, y, bw, bh) => cx.getImageData(x, y, bw, bh).data);
    return { result: qaVerdict(d, w, h, alpha) };
  },
};

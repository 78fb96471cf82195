// The pixel work of "Découper selon les os" as a job of the editor's worker (or of
// the page where there is none): the picture read back, laid out into one piece per
// bone (core/cut.js), and each piece made a picture of its own.
'use strict';

// One piece's picture: premultiplied, as the stage takes it, with its alpha map and small picture.
async function cutPiecePicture(rgba, w, piece) {
  const made = await jobPixelPicture(cutPixels(rgba, w, piece), piece.w + 2, piece.h + 2);
  return { seg: piece.seg, x0: piece.x0, y0: piece.y0, w: piece.w, h: piece.h, ...made };
}

// pic: the picture (w × h) as pictureInput gives it; Wm, segs, margin: as cutLayout
// takes them. The pieces in segment order, their pictures (w + 2) × (h + 2).
WORKER_JOBS.cut_pieces = {
  async run({ pic, w, h, Wm, segs, margin }, job) {
    const { cx } = await inputCanvas(pic, w, h);
    const rgba = cx.getImageData(0, 0, w, h).data;
    await givePageATurn();
    const layout = cutLayout(alphaOfRGBA(rgba), w, h, Wm, segs, margin);
    const out = [];
    job.progress(1, layout.length + 1);
    for (const piece of layout) {
      out.push(await cutPiecePicture(rgba, w, piece));
      job.progress(out.length + 1, layout.length + 1);
      await givePageATurn();
    }
    return movedWith(out);
  },
};

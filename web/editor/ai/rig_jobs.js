// Drawing to rig, its pixel work as jobs of the editor's worker (or of the page where
// there is none): who owns each pixel, an image model's answer read back, and the
// layers' pictures and meshes. They take and give plain data and typed arrays.
'use strict';

// R as rigBones left it; back with every pixel step done, and the mask of what the arms cover.
WORKER_JOBS.rig_pixels = {
  async run(R, job) {
    const steps = rigOwnPixelSteps(R);
    for (let i = 0; i < steps.length; i++) {
      steps[i](R);
      job.progress(i + 1, steps.length + 1);
      await givePageATurn();
    }
    const hidden = hiddenMask(R);
    job.progress(steps.length + 1, steps.length + 1);
    return movedWith({ R, hidden });
  },
};

function unreadableAnswer() {
  return new Error(LG('Image illisible.', 'Unreadable image.'));
}

async function canvasDataURL(cv) {
  const src = await pngDataURLOf(cv);
  if (!src) throw unreadableAnswer();
  return src;
}

// What an edit shows the image model, as PNG data URLs: `picture` (RGBA bytes, W × H)
// over white in the drawing's 4:5 frame, and `mask` (a byte a pixel) in white on black.
WORKER_JOBS.rig_edit_pictures = {
  async run({ picture, mask, W, H }) {
    const f = editFrame(W, H);
    const shown = jobCanvas(f.PW, f.PH), g = shown.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, f.PW, f.PH);
    const drawing = jobCanvas(W, H);
    drawing.getContext('2d').putImageData(new ImageData(picture, W, H), 0, 0);
    g.drawImage(drawing, f.ox, f.oy);
    const cover = jobCanvas(f.PW, f.PH);
    cover.getContext('2d').putImageData(new ImageData(maskPixels(f, W, mask), f.PW, f.PH), 0, 0);
    const [image, maskURL] = await Promise.all([canvasDataURL(shown), canvasDataURL(cover)]);
    return { result: { image, mask: maskURL } };
  },
};

// An answer (src: a picture's data URL) stretched over the drawing's 4:5 frame, its white
// background cleared, as RGBA bytes in the drawing's own frame (W × H).
WORKER_JOBS.rig_answer = {
  async run({ src, W, H }) {
    const img = await createImageBitmap(dataURLBlob(src)).catch(() => { throw unreadableAnswer(); });
    const f = editFrame(W, H);
    const g = jobCanvas(f.PW, f.PH).getContext('2d', { willReadFrequently: true });
    g.drawImage(img, 0, 0, f.PW, f.PH);
    img.close();
    const full = g.getImageData(0, 0, f.PW, f.PH).data;
    await givePageATurn();
    genAlphaFromWhite(full, f.PW, f.PH);
    const d = new Uint8ClampedArray(4 * W * H);
    for (let y = 0; y < H; y++) d.set(full.subarray(4 * ((y + f.oy) * f.PW + f.ox), 4 * ((y + f.oy) * f.PW + f.ox + W)), 4 * y * W);
    return movedWith(d);
  },
};

// An edit's answer painted into the job's copy of the drawing (d) inside its mask; `drawn`:
// only where the answer has ink. Back: the copy and the pixels it took.
WORKER_JOBS.rig_painted = {
  async run({ d, N, answer, mask, drawn }) {
    return movedWith(paintAnswer(d, N, answer, mask, drawn ? (p) => drawnAt(answer, p) : () => true));
  },
};

// One layer's picture, premultiplied as the stage takes it, its alpha map, its small
// picture and its mesh (whose image the page names).
async function rigLayerPiece(R, layer, img) {
  const made = await jobPixelPicture(img.px, img.w, img.h);
  return { n: layer.n, w: img.w, h: img.h, att: layerMesh(R, layer, img, ''), ...made };
}

// The layers of the view in order, from the fills the edits gave; a layer that keeps
// no pixel makes no piece.
WORKER_JOBS.rig_layers = {
  async run({ R, fills }, job) {
    const layers = rigLayerRecords(R, fills), out = [];
    for (let i = 0; i < layers.length; i++) {
      const img = layerImage(R, layers[i]);
      if (img) out.push(await rigLayerPiece(R, layers[i], img));
      job.progress(i + 1, layers.length);
      await givePageATurn();
    }
    return movedWith(out);
  },
};

// The stage as the user sees it: the WebGL canvas under the stage canvas's
// overlays, put together right after a redraw (a WebGL canvas keeps its
// pixels only until the browser shows them). Run in the page with
// page.evaluate(installStageImage); then stageImage() gives the ImageData.
'use strict';

function installStageImage() {
  window.stageImage = () => {
    render();
    const top = document.getElementById('stage'), under = document.getElementById('stageGL');
    const cv = document.createElement('canvas');
    cv.width = top.width; cv.height = top.height;
    const cx = cv.getContext('2d', { willReadFrequently: true });
    cx.drawImage(under, 0, 0);
    cx.drawImage(top, 0, 0);
    return cx.getImageData(0, 0, cv.width, cv.height);
  };
}

// The page helpers of the stage tests: frame() waits for a drawing, pagePt(p) is
// the page point of a world point, pixel(p) the stage pixel there, png(w, h,
// colour) the base64 of a plain picture.
function installPageHelpers() {
  window.frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.pagePt = (p) => { const b = document.getElementById('stage').getBoundingClientRect(), s = w2s(p); return [b.left + s[0], b.top + s[1]]; };
  window.pixelIn = (img, p) => {
    const s = w2s(p), r = devicePixelRatio || 1, i = 4 * (Math.round(s[1] * r) * img.width + Math.round(s[0] * r));
    return Array.from(img.data.slice(i, i + 4));
  };
  window.pixel = (p) => pixelIn(stageImage(), p);
  window.png = (w, h, col) => {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    const cx = cv.getContext('2d');
    cx.fillStyle = col; cx.fillRect(0, 0, w, h);
    return cv.toDataURL('image/png').split(',')[1];
  };
}

async function addStageHelpers(page) {
  await page.evaluate(installStageImage);
  await page.evaluate(installPageHelpers);
}

module.exports = { installStageImage, addStageHelpers };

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

module.exports = { installStageImage };

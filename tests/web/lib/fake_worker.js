// Workers for pages loaded by load.js: a Worker class that runs a worker script
// (web/editor/worker.js) in a vm context of its own, its importScripts reading the
// same files, and messages structured-cloned both ways a turn later, as a browser
// does. Buffers in a transfer list move (empty on the sender); other objects are copied.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { WEB, VENDOR } = require('./load.js');

const isBuffer = (v) => Object.prototype.toString.call(v) === '[object ArrayBuffer]';

function deliver(msg, transfer, to) {
  const data = structuredClone(msg, { transfer: (transfer || []).filter(isBuffer) });
  setImmediate(() => to(data));
}

// A canvas and its bitmap as plain data: `putImageData` copies rows, `getImageData`
// reads them, `drawImage` (the small pictures the jobs make) draws nothing, the bitmap is
// { width, height, data } (straight RGBA, which a browser would premultiply), and its
// "PNG" is those bytes.
class PlainCanvas {
  constructor(w, h) { Object.assign(this, { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }); }
  getContext() {
    return {
      drawImage() {},
      putImageData: (im, dx, dy, sx = 0, sy = 0, sw = im.width, sh = im.height) => {
        for (let y = 0; y < sh; y++) {
          const from = ((sy + y) * im.width + sx) * 4;
          this.data.set(im.data.subarray(from, from + sw * 4), ((dy + y) * this.width + dx) * 4);
        }
      },
      getImageData: (x, y, w, h) => {
        const im = new PlainImageData(w, h);
        for (let r = 0; r < h; r++) im.data.set(this.data.subarray(((y + r) * this.width + x) * 4, ((y + r) * this.width + x + w) * 4), r * w * 4);
        return im;
      },
    };
  }
  transferToImageBitmap() { return { width: this.width, height: this.height, data: this.data }; }
  convertToBlob({ type }) { return Promise.resolve(new Blob([this.data], { type })); }
}

class PlainFileReader {
  readAsDataURL(blob) {
    blob.arrayBuffer().then((b) => {
      this.result = 'data:' + blob.type + ';base64,' + Buffer.from(b).toString('base64');
      this.onload();
    }, (e) => { this.error = e; this.onerror(); });
  }
}

class PlainImageData {
  constructor(w, h) { Object.assign(this, { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }); }
}

const PIXEL_GLOBALS = { OffscreenCanvas: PlainCanvas, ImageData: PlainImageData, FileReader: PlainFileReader, Blob };

function scriptFile(dir, f) {
  const file = path.join(dir, f);
  return VENDOR.get(path.relative(WEB, file)) || file;
}

// start: 'runs' (default), 'throws' (the constructor refuses, as a page policy can)
// or 'fails' (an error event instead of the script, as a missing file gives).
function workerClass(globals = {}, { start = 'runs' } = {}) {
  return class FakeWorker {
    constructor(url) {
      if (start === 'throws') throw new Error('worker refused');
      this.onmessage = this.onerror = null;
      this.terminated = false;
      const file = path.join(WEB, url), dir = path.dirname(file);
      const ctx = vm.createContext({
        console, setTimeout, clearTimeout, ...globals,
        importScripts: (...files) => { for (const f of files) vm.runInContext(fs.readFileSync(scriptFile(dir, f), 'utf8'), ctx, { filename: f }); },
        postMessage: (msg, transfer) => deliver(msg, transfer, (data) => this.onmessage && this.onmessage({ data })),
      });
      this.ctx = ctx;
      setImmediate(() => {
        const error = (message) => this.onerror && this.onerror({ message, preventDefault() {} });
        if (start === 'fails') return error('not found');
        try {
          vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: url });
        } catch (e) {
          error(e.message);
        }
      });
    }
    postMessage(msg, transfer) { deliver(msg, transfer, (data) => this.ctx.onmessage({ data })); }
    terminate() { this.terminated = true; }
  };
}

module.exports = { workerClass, PIXEL_GLOBALS };

// PSD files made by outside writers, never by our own code: ag-psd (npm), ImageMagick's
// convert, and psd-tools (Debian) re-encoding a file's channels as zip with prediction.
// A picture is {width, height, data: RGBA bytes}; a layer {name, left, top, picture, ...}.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { writePsdBuffer } = require('ag-psd');
const { rng } = require('./rng');

function picture(width, height, colour) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) data.set(colour(x, y), (y * width + x) * 4);
  }
  return { width, height, data };
}

// Colours that run-length coding cannot flatten, with an alpha ramp when asked.
function noise(width, height, seed, alpha) {
  const r = rng(seed);
  return picture(width, height, (x) => [r() * 256 | 0, r() * 256 | 0, r() * 256 | 0, alpha ? Math.round(255 * x / Math.max(1, width - 1)) : 255]);
}

function tmpDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tw-psd-'));
}

// doc: {width, height, children} in ag-psd's own form (bottom layer first).
function agPSD(doc, opts) {
  const buf = writePsdBuffer(doc, { noBackground: true, ...opts });
  return new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
}

// The pictures go through PNG files written by convert itself; the first image of a
// PSD that convert writes is the composite, the others are its layers. A composite of
// few colours would make convert write a grey or indexed file.
function magickPSD(width, height, layers, compress) {
  const dir = tmpDir();
  try {
    const png = (name, pic) => {
      const raw = path.join(dir, name + '.rgba'), out = path.join(dir, name + '.png');
      fs.writeFileSync(raw, pic.data);
      execFileSync('convert', ['-size', pic.width + 'x' + pic.height, '-depth', '8', 'rgba:' + raw, out]);
      return out;
    };
    const args = [png('composite', noise(width, height, 99, false))];
    layers.forEach((L, i) => {
      args.push('(', png('l' + i, L.picture), '-set', 'label', L.name, '-repage', '+' + L.left + '+' + L.top, ')');
    });
    const out = path.join(dir, 'out.psd');
    execFileSync('convert', [...args, '-type', 'TrueColorAlpha', '-compress', compress, out]);
    return new Uint8Array(fs.readFileSync(out));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// psd-tools reads the file and writes every layer channel again with the given code.
const REPACK = `
import sys
from psd_tools import PSDImage
from psd_tools.constants import Compression
psd = PSDImage.open(sys.argv[1])
info = psd._record.layer_and_mask_information.layer_info
for rec, chans in zip(info.layer_records, info.channel_image_data):
    if rec.width <= 0 or rec.height <= 0:
        continue
    for ci, ch in zip(rec.channel_info, chans):
        raw = ch.get_data(rec.width, rec.height, 8)
        ch.compression = Compression(int(sys.argv[3]))
        ci.length = ch.set_data(raw, rec.width, rec.height, 8) + 2
psd.save(sys.argv[2])
`;

function psdToolsRepack(bytes, code) {
  const dir = tmpDir();
  try {
    const src = path.join(dir, 'in.psd'), dst = path.join(dir, 'out.psd');
    fs.writeFileSync(src, bytes);
    execFileSync('/usr/bin/python3', ['-c', REPACK, src, dst, String(code)]);
    return new Uint8Array(fs.readFileSync(dst));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// psd-tools as a second reader: [{name, kind, visible, bbox}] of every layer.
const LIST = `
import sys, json
from psd_tools import PSDImage
p = PSDImage.open(sys.argv[1])
print(json.dumps([{'name': l.name, 'kind': l.kind, 'visible': l.visible, 'bbox': list(l.bbox)} for l in p.descendants()]))
`;

function psdToolsLayers(bytes) {
  const dir = tmpDir();
  try {
    const src = path.join(dir, 'in.psd');
    fs.writeFileSync(src, bytes);
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', LIST, src], { encoding: 'utf8' }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { picture, noise, agPSD, magickPSD, psdToolsRepack, psdToolsLayers };

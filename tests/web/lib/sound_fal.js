// A fal.ai stand-in for the sound routes: the sound models answer with the URL of a
// tiny file it serves (a playable WAV for effects, an OGG for music), the listening
// model with the next scripted verdict. A request can be held until the test lets
// it go; a prompt for which `script.fail` is true (by default, one holding "FAIL")
// gets an HTTP 500 whose body is `script.failBody`.
'use strict';
const { startFakeFal } = require('./engine.js');

const LISTEN_MODEL = '/openrouter/router/audio';

// 0.1 s of a tone: PCM, 8 kHz, 8 bits, mono.
function wav() {
  const n = 800;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34); b.write('data', 36); b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i++) b[44 + i] = 128 + Math.round(60 * Math.sin(i / 4));
  return b;
}
// One Ogg page (version 0, first of its stream) holding one 30-byte packet.
const OGG = Buffer.concat([Buffer.from('OggS'), Buffer.from([0, 2]), Buffer.alloc(20), Buffer.from([1, 30]), Buffer.alloc(30)]);

const promptOf = (body) => String((body && (body.text || body.prompt)) || '');

async function startSoundFal() {
  const holds = [];
  let files = 0;
  const script = { verdicts: [], failBody: 'boom' };
  const fal = await startFakeFal(async (req) => {
    if (req.method === 'GET') {
      if (!req.url.startsWith('/files/')) return { status: 404, body: {} };
      return { type: 'application/octet-stream', body: req.url.endsWith('.ogg') ? OGG : wav() };
    }
    const hold = holds.find((h) => h.match(req));
    if (hold) {
      holds.splice(holds.indexOf(hold), 1);
      hold.arrive();
      await hold.gate;
    }
    if (req.url === LISTEN_MODEL) {
      if (!script.verdicts.length) throw new Error('no verdict scripted');
      return { body: { output: JSON.stringify(script.verdicts.shift()) } };
    }
    if ((script.fail || ((p) => p.includes('FAIL')))(promptOf(req.body))) return { status: 500, body: script.failBody };
    const ext = /music|stable-audio/.test(req.url) ? 'ogg' : 'wav';
    return { body: { audio: { url: `http://${req.headers.host}/files/${++files}.${ext}` } } };
  });
  // The model calls only, without the downloads of their files.
  fal.models = () => fal.requests.filter((r) => r.method === 'POST');
  // Holds the next model call whose prompt starts with `prefix` (any call when empty).
  fal.hold = (prefix = '') => {
    const held = { match: (req) => req.method === 'POST' && promptOf(req.body).startsWith(prefix) };
    held.gate = new Promise((r) => { held.release = r; });
    held.arrived = new Promise((r) => { held.arrive = r; });
    holds.push(held);
    return held;
  };
  return Object.assign(fal, { script });
}

module.exports = { startSoundFal, wav, LISTEN_MODEL };

// Video export frame by frame: each frame is drawn, handed to the webview's video
// encoder (WebCodecs) with its own time stamp and put in its file by Mediabunny, as fast
// as the encoder goes, so no frame can be lost. Without an encoder the real-time
// recorder stays, and what it lost is measured on the file it made.
'use strict';

// Tried in order; the first that the encoder takes is used.
var VIDEO_CODECS = { mp4: ['avc'], webm: ['vp9', 'vp8'] };

// The muxer weighs as much as the whole editor: it loads the first time a video is
// made, not with the page. Resolves with it, or null when it cannot load.
var muxerLoad = null;

function loadMuxer() {
  if (typeof Mediabunny === 'object') return Promise.resolve(Mediabunny);
  if (!muxerLoad) {
    muxerLoad = new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = 'vendor/mediabunny.js';
      s.onload = () => resolve(typeof Mediabunny === 'object' ? Mediabunny : null);
      s.onerror = () => { muxerLoad = null; resolve(null); };
      document.head.appendChild(s);
    });
  }
  return muxerLoad;
}

async function videoMuxer() {
  return typeof VideoEncoder === 'function' ? loadMuxer() : null;
}

// WebKitGTK's page process aborts in GStreamer when an encoder probe, which starts the
// media stack off the page's thread, is the page's first media call; a media call on the
// page's thread first starts it there.
var mediaStackStarted = false;

function startMediaStack() {
  if (mediaStackStarted) return;
  mediaStackStarted = true;
  try {
    document.createElement('video').canPlayType('video/mp4');
  } catch (e) { /* a page without media elements has no stack to start */ }
}

// The first codec of the format that the encoder takes at that size and bit rate, or null.
async function encoderCodec(format, { w, h, bitrate }) {
  const M = await videoMuxer();
  if (!M || !VIDEO_CODECS[format]) return null;
  startMediaStack();
  try {
    return await M.getFirstEncodableVideoCodec(VIDEO_CODECS[format], { width: w, height: h, bitrate });
  } catch (e) {
    return null;
  }
}

// Which video formats the encoder makes at the dialog's default size and rate.
async function encodableFormats() {
  const plan = exportPlan({ format: 'mp4' });
  const [mp4, webm] = await Promise.all([encoderCodec('mp4', plan), encoderCodec('webm', plan)]);
  return { mp4: !!mp4, webm: !!webm };
}

// The dialog's line on how the video is made.
function videoMethodNote(encodes) {
  return encodes
    ? "La vidéo est encodée image par image : elle contient chaque image, et se fait plus vite que le temps réel."
    : "La vidéo s'enregistre en temps réel : attends la fin de l'animation ; une machine occupée peut perdre des images.";
}

async function encodeVideo(cv, plan, codec, draw, status) {
  const M = Mediabunny;
  const output = new M.Output({
    format: plan.format === 'mp4' ? new M.Mp4OutputFormat({ fastStart: 'in-memory' }) : new M.WebMOutputFormat(),
    target: new M.BufferTarget(),
  });
  // "quality": the encoder may take its time but drops nothing.
  const source = new M.CanvasSource(cv, { codec, quality: new M.Quality({ bitrate: plan.bitrate }), latencyMode: 'quality' });
  output.addVideoTrack(source, { frameRate: plan.fps });
  try {
    await output.start();
    for (let i = 0; i < plan.total; i++) {
      draw((i % plan.frames) / plan.fps);
      await source.add(i / plan.fps, 1 / plan.fps);
      if (i % plan.fps === 0) status('Encodage : ' + Math.round(100 * i / plan.total) + ' %');
      // The encoder takes a frame without waiting: the page answers between frames, not
      // once a second of them is drawn.
      await givePageATurn();
    }
    await output.finalize();
    status('');
    return new Blob([output.target.buffer], { type: 'video/' + plan.format });
  } finally {
    if (output.state !== 'finalized') await output.cancel().catch(() => {});
  }
}

// Frames and seconds that a video file holds, or null when it cannot be read.
async function videoFileFrames(blob) {
  const M = await loadMuxer();
  if (!M) return null;
  const input = new M.Input({ source: new M.BlobSource(blob), formats: M.ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) return { frames: 0, seconds: 0 };
    const stats = await track.computePacketStats();
    return { frames: stats.packetCount, seconds: await track.computeDuration() };
  } catch (e) {
    return null;
  } finally {
    input.dispose();
  }
}

// What a real-time recording lost, as a sentence for the user; null when it holds every
// frame drawn for as long as they last (within a frame).
async function recordingShortfall(blob, plan) {
  const got = await videoFileFrames(blob);
  const seconds = plan.total / plan.fps;
  if (!got || (got.frames >= plan.total && got.seconds >= seconds - 1.5 / plan.fps)) return null;
  const sec = (x) => Math.round(x * 100) / 100;
  return `Vidéo incomplète : ${got.frames} images sur ${plan.total} (${sec(got.seconds)} s au lieu de ${sec(seconds)} s). ` +
    "L'enregistrement en temps réel perd des images quand la machine est occupée : ferme d'autres applications et recommence, ou exporte une suite d'images PNG.";
}

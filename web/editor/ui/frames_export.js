// Video and PNG-sequence export runs: every frame through the stage's own pose and
// renderer, the physics clock moved on by 1 / frame rate per frame after the first, as a
// game fed those frame times plays it. Whatever happens, the recorder and the canvas
// stream are stopped and released.
'use strict';

// Even when late, a task ends: the canvas stream takes its frame when the task that
// drew it ends, so two drawings in one task would make one video frame.
function sleepUntil(at) {
  const ms = at - performance.now();
  return ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : nextTask();
}

async function pngSequence(cv, plan, draw, status) {
  const files = [];
  for (let i = 0; i < plan.count; i++) {
    draw(Math.min(plan.duration, i / plan.fps), i);
    const name = frameFileName(plan.base, i + 1);
    files.push({ name, data: await canvasPNG(cv, name) });
    status('Image ' + (i + 1) + ' / ' + plan.count + '…');
    await nextTask();
  }
  status('Création du zip…');
  return makeZip(files);
}

// Resolves once the recorder has stopped; a recorder that fails or never answers does not
// keep the run waiting.
function stopRecorder(rec) {
  return new Promise((resolve) => {
    if (rec.state === 'inactive') return resolve();
    const done = () => { clearTimeout(timer); resolve(); };
    const timer = setTimeout(done, 5000);
    rec.addEventListener('stop', done, { once: true });
    rec.addEventListener('error', done, { once: true });
    try { rec.stop(); } catch (e) { done(); }
  });
}

function hiddenTabError() {
  return new Error(LG("L'onglet a été masqué pendant l'enregistrement : recommence en le gardant visible.",
    'The tab was hidden during the recording: start again and keep it visible.'));
}

// Real time: frames paced by the clock, one frame taken from the stream per drawing. A
// hidden tab slows its timers to one a second, which would spoil the video: it stops the run.
async function recordVideo(cv, plan, mime, draw, status) {
  const stream = cv.captureStream(0);
  const track = stream.getVideoTracks()[0];
  let rec = null, failure = null;
  const check = () => {
    if (failure) throw failure;
    if (document.hidden) throw hiddenTabError();
  };
  try {
    rec = new MediaRecorder(stream, { mimeType: mime, videoBitsPerSecond: plan.bitrate });
    const chunks = [];
    rec.ondataavailable = (e) => { if (e.data && e.data.size) chunks.push(e.data); };
    rec.onerror = (e) => { failure = (e && e.error) || new Error(LG("L'enregistreur vidéo a échoué.", 'The video recorder failed.')); };
    draw(0, 0);
    rec.start(250);
    const start = performance.now();
    for (let i = 0; i < plan.total; i++) {
      check();
      draw((i % plan.frames) / plan.fps, i);
      if (track && typeof track.requestFrame === 'function') track.requestFrame();
      await sleepUntil(start + (i + 1) * 1000 / plan.fps);
      if (i % plan.fps === 0) status('Enregistrement : ' + Math.round(100 * i / plan.total) + ' %');
    }
    await stopRecorder(rec);
    check();
    // A recorder may accept a type and still deliver nothing: no empty file is saved.
    const video = new Blob(chunks, { type: mime.split(';')[0] });
    if (!video.size) throw new Error(LG("L'enregistreur vidéo n'a rien produit : essaie l'autre format vidéo.", 'The video recorder produced nothing: try the other video format.'));
    status('');
    return video;
  } finally {
    if (rec) await stopRecorder(rec);
    for (const t of stream.getTracks()) t.stop();
  }
}

// In the window the encoders are the machine's (WebKitGTK's GStreamer plugins), not a browser's.
function noVideoText() {
  return TW_DESKTOP
    ? "Tarnwick ne trouve aucun encodeur vidéo sur cette machine (greffons GStreamer) ; la suite d'images PNG reste possible."
    : 'Ce navigateur ne sait pas enregistrer de vidéo.';
}

// o: the dialog's choices (see exportPlan); status: where progress texts go.
async function exportAnimation(o, status) {
  const A = curAnim();
  const plan = exportPlan({ ...o, duration: A.duration, loop: V.loop, anim: A.name });
  const video = plan.format !== 'png';
  const codec = video ? await encoderCodec(plan.format, plan) : null;
  const mime = video && !codec ? videoMime(plan.format) : null;
  if (video && !codec && !mime) throw new Error(noVideoText());
  const bounds = animBounds(V.anim, 48);
  const cv = newCanvas(plan.w, plan.h);
  const ctx = cv.getContext('2d');
  // Frame i of the run; the first drawings of time 0 only start the physics clock.
  const draw = (t, i) => {
    setExportPhysStep(i ? 1 / plan.fps : 0);
    drawFrame(ctx, plan.w, plan.h, bounds, t, plan.background, plan.pad);
  };
  const wasPlaying = V.playing;
  if (wasPlaying) togglePlay(false);
  physReset();
  try {
    const data = !video ? await pngSequence(cv, plan, draw, status)
      : codec ? await encodeVideo(cv, plan, codec, draw, status) : await recordVideo(cv, plan, mime, draw, status);
    const failure = await saveFileFailure(exportFileName(plan, mime || 'video/' + plan.format), data);
    const lost = failure === null && mime ? await recordingShortfall(data, plan) : null;
    setExportPhysStep(null);
    physReset();
    if (wasPlaying) togglePlay(true);
    if (failure !== null) throw new Error(failure || LG('enregistrement annulé.', 'saving cancelled.'));
    status(lost || 'Terminé.');
  } finally {
    setExportPhysStep(null);
    cv.width = cv.height = 0;
  }
}

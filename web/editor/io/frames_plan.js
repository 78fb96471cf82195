// Video and PNG-sequence export: what a run will make (sizes, frame counts, bit rate,
// file names) and which video types the webview can record. No DOM.
'use strict';

// Tried in order; the first that the media recorder supports is used.
var VIDEO_MIMES = {
  mp4: ['video/mp4;codecs=avc1.42E01E', 'video/mp4;codecs=avc1', 'video/mp4'],
  webm: ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'],
};

var EXPORT_MAX_LOOPS = 20;

function mediaRecorderClass() {
  return typeof MediaRecorder === 'function' ? MediaRecorder : null;
}

// The first supported candidate of the format, or null (also without a media recorder).
function videoMime(format, recorder) {
  const R = recorder === undefined ? mediaRecorderClass() : recorder;
  if (!R || typeof R.isTypeSupported !== 'function') return null;
  return (VIDEO_MIMES[format] || []).find((m) => {
    try { return R.isTypeSupported(m); } catch (e) { return false; }
  }) || null;
}

// Video formats the dialog offers: those the video encoder makes (encodable), else those
// the recorder records; the desktop window's recorder makes MP4 only, a browser's often
// WebM only. PNG is always there.
function exportFormats(recorder, encodable = {}) {
  const offered = (f) => !!encodable[f] || !!videoMime(f, recorder);
  return { mp4: offered('mp4'), webm: offered('webm'), png: true };
}

// The chosen format when it is offered, else the other video format, else PNG.
function exportFormatFor(choice, formats) {
  if (formats[choice]) return choice;
  return ['webm', 'mp4', 'png'].find((f) => formats[f]);
}

// The field says 1 to 20 in steps of 1: an empty, 0 or unreadable value counts as 1.
function exportLoops(value) {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) ? Math.min(EXPORT_MAX_LOOPS, Math.max(1, n)) : 1;
}

function exportSize(value) {
  const m = /^(\d{2,4})x(\d{2,4})$/.exec(String(value));
  return m ? [Number(m[1]), Number(m[2])] : [1080, 1080];
}

// o: {format, size ("1080x1080"), fps, background ("none" or a colour), loops, loop
// (the timeline's loop toggle), duration, anim (the animation's name)}.
function exportPlan(o) {
  const [w, h] = exportSize(o.size);
  const fps = [24, 30, 60].includes(Number(o.fps)) ? Number(o.fps) : 30;
  const png = o.format === 'png';
  const duration = Number(o.duration) > 0 ? Number(o.duration) : 0;
  const frames = Math.max(1, Math.round(duration * fps));
  const loops = exportLoops(o.loops);
  return {
    format: o.format, w, h, fps, duration, frames, loops,
    // Without the loop the last pose is a frame of its own.
    count: o.loop ? frames : frames + 1,
    total: frames * loops + 1,
    pad: Math.round(0.06 * Math.min(w, h)),
    bitrate: Math.round(w * h * fps * 0.12),
    background: o.background === 'none' || !o.background ? (png ? null : '#ffffff') : o.background,
    // Same safe-name rule as the Spine export: no animation name can make a path.
    base: zipSafeName(o.anim),
  };
}

function frameFileName(base, n) {
  return base + '_' + String(n).padStart(4, '0') + '.png';
}

function exportFileName(plan, mime) {
  if (plan.format === 'png') return plan.base + '_png.zip';
  return plan.base + '.' + (/^video\/mp4/.test(mime) ? 'mp4' : 'webm');
}

// Playback: one frame loop that advances the playhead by the time between
// frames, fires event keys (flash and sound), and the blend preview, which
// records the blend durations of the project's mix table.
'use strict';

var lastT = null;      // timestamp of the previous playback frame; null right after a start
var playFrame = 0;     // the one pending frame of the playback loop
var audioCache = new Map();
var flashTimer = 0;
// A game keeps its track time unwrapped and shows it modulo the duration: the time
// played, the animation and the playhead it gave (any other playhead starts it anew).
var playClock = { track: 0, anim: null, shown: null };

const FLASH_MS = 700;
const MAX_FRAME_S = 0.1;

function playLabel() {
  setText('bPlay', T(V.playing ? '❚❚ Pause' : '▶ Lire'));
}

function togglePlay(on) {
  V.playing = on === undefined ? !V.playing : !!on;
  playLabel();
  if (V.playing) {
    enterAnim();
    lastT = null;
    // One physics clock per playback, started from rest.
    physReset();
    // Whatever starts playback, and however often, one loop runs.
    if (!playFrame) playFrame = requestAnimationFrame(tick);
    return;
  }
  if (playFrame) cancelAnimationFrame(playFrame);
  playFrame = 0;
  seek(snapT(V.time));
  V.mixPrev = null;
  physReset();
  REFRESH.light();
}

function tick(ts) {
  playFrame = 0;
  if (!V.playing) return;
  const first = lastT === null;
  const dt = first ? 0 : Math.max(0, Math.min(MAX_FRAME_S, (ts - lastT) / 1000));
  lastT = ts;
  advance(dt, first);
  // The frame's time moves the physics clock once; redraws between frames show it as it is.
  V.physDt = dt;
  render();
  V.physDt = null;
  if (V.playing && !playFrame) playFrame = requestAnimationFrame(tick);
}

// The playhead's step of one frame; events fire outside a blend preview. The first
// frame after a start fires the keys at the start time, as a game's animation
// state fires a key at 0 on its first update.
function advance(dt, first) {
  if (V.mixPrev) return advanceMix(V.mixPrev, dt);
  const t0 = V.time, A = curAnim();
  // A looping game shows the start at the duration itself (time mod duration).
  const d = gameDuration(A);
  const t = playedTime(A) + dt, over = V.loop ? t >= d : t > d;
  playTo(A, t, !over ? t : V.loop ? t % d : A.duration);
  if (over && !V.loop) togglePlay(false);
  if (first) fireKeys(curAnim(), (t) => t <= t0 && t0 - t < SAME_T);
  else if (dt > 0) fireEvents(t0, V.time);
  setText('tTime', V.time.toFixed(2) + ' s');
}

function playedTime(A) {
  return playClock.anim === A && playClock.shown === V.time ? playClock.track : V.time;
}

function playTo(A, track, shown) {
  seek(shown);
  Object.assign(playClock, { track, anim: A, shown: V.time });
}

// A frame of the blend preview: the playhead stands still; from's keys fire while
// it plays alone, none once the blend runs, and the current animation's from its
// own start (a key at 0 included). When the blend is over, playback goes on from
// where it left the current animation.
function advanceMix(mp, dt) {
  const going = mixStep(mp, dt), A = S.anims[mp.from];
  if (A && mp.curT === null) {
    const now = Math.min(mp.fromT, gameDuration(A));
    fireAnimEvents(A, mp.evFrom, now);
    mp.evFrom = now;
  } else if (A) {
    const now = mixCurTime(mp);
    fireAnimEvents(curAnim(), mp.evCur, now);
    mp.evCur = now;
  }
  if (going) return;
  V.mixPrev = null;
  if (A && mp.curT !== null) playTo(curAnim(), mp.curT, mixCurTime(mp));
  setText('tTime', V.time.toFixed(2) + ' s');
}

// ---- events

// The current animation's keys passed from t0 to t1 (scripts call it too).
function fireEvents(t0, t1) {
  fireAnimEvents(curAnim(), t0, t1);
}

// Across the loop's wrap, the keys left before the end fire first, then those from 0.
function fireAnimEvents(A, t0, t1) {
  if (t1 >= t0) return fireKeys(A, (t) => t > t0 && t <= t1);
  fireKeys(A, (t) => t > t0);
  fireKeys(A, (t) => t <= t1);
}

// Fires, in list order, the animation's event keys whose time (as a game keeps
// it, keyT) passes; a key past the animation's end is never reached in a game.
function fireKeys(A, passed) {
  const evs = A.events;
  if (!evs || !evs.length) return;
  for (const k of evs.filter((e) => e.t <= A.duration + SAME_T && passed(keyT(e)))) fireEvent(k);
}

function fireEvent(k) {
  flashEvent(k.name);
  const def = S.events.find((d) => d.name === k.name);
  if (!def || !def.audioData) return;
  const vol = typeof k.volume === 'number' ? k.volume : typeof def.volume === 'number' ? def.volume : 1;
  playSound(def, Math.max(0, Math.min(1, vol)));
}

function eventSound(def) {
  let c = audioCache.get(def.name);
  if (!c || c.src !== def.audioData) {
    c = { src: def.audioData, audio: new Audio(def.audioData) };
    audioCache.set(def.name, c);
  }
  return c.audio;
}

// Each firing plays its own copy, so overlapping firings overlap; a sound the
// page cannot play is skipped.
function playSound(def, volume) {
  try {
    const a = eventSound(def).cloneNode();
    a.volume = volume;
    const p = a.play();
    if (p && p.catch) p.catch(() => {});
  } catch (e) { /* the flash still shows */ }
}

function flashEvent(label) {
  const el = $id('evFlash');
  if (!el) return;
  el.textContent = '♪ ' + label;
  el.hidden = false;
  clearTimeout(flashTimer);
  flashTimer = setTimeout(() => { el.hidden = true; }, FLASH_MS);
}

COMMANDS.togglePlay = { tip: 'Lecture (Espace)', buttons: ['bPlay'], run: () => togglePlay() };

COMMANDS.addEventNow = {
  label: 'Poser à la tête de lecture', buttons: ['bEvKey'],
  undo: true, refresh: 'all',
  run: () => {
    const a = curAnim();
    enterAnim();
    if (!S.events.length) S.events.push({ name: 'son', int: 0, float: 0, string: '', audio: '', volume: 1, balance: 0 });
    const t = snapT(V.time);
    a.events.push({ t, name: S.events[0].name });
    a.events.sort(byTime);
    select({ kind: 'event', t });
    V.keySel = { kind: 'event', id: 'events', t };
    V.keysMulti = [];
  },
};

function addEventNow() { return runCommand('addEventNow'); }

// ---- blend preview

function mixDurOf(text) {
  const v = parseFloat(text);
  if (!Number.isFinite(v) || v === 0) return 0.2;
  return Math.max(0, v);
}

// Blend records take no undo step: they survive undo and redo.
COMMANDS.startMixPreview = {
  label: 'Aperçu du mélange', buttons: ['bMixGo'],
  can: () => {
    const A = S.anims[Number($id('mixFrom').value)];
    return (!!A && A !== curAnim()) || refuse('Choisis une autre animation de départ.');
  },
  run: () => {
    const from = Number($id('mixFrom').value);
    const dur = mixDurOf($id('mixDur').value);
    recordMix(S.anims[from].name, curAnim().name, dur);
    V.mixPrev = mixStart(from, dur);
    enterAnim();
    if (!V.playing) togglePlay(true);
  },
};

function startMixPreview() { return runCommand('startMixPreview'); }

function bindPlayback() {
  RELABEL.push(playLabel);
}

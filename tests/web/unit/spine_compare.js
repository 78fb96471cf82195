// The editor's poses against the checker's reading of the exported skeleton: every
// bone's origin and two points 100 px along its axes, in world pixels.
'use strict';
const assert = require('node:assert/strict');
const { plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { BlendPlayer } = require('./spine_check_state.js');
const { tlPage } = require('./timeline_fixture.js');
const { durationOf, loopTime } = require('./spine_check_play.js');

// Times to compare: every key time, points between them, and about 25 even steps.
function sampleTimes(A, steps = 25) {
  const times = new Set([0, A.duration]);
  for (let i = 1; i < steps; i++) times.add(A.duration * i / steps);
  const visit = (v) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (v && typeof v === 'object') { if (typeof v.t === 'number') times.add(v.t); Object.values(v).forEach(visit); }
  };
  visit(A);
  const list = [...times].filter((t) => t <= A.duration).sort((a, b) => a - b);
  const out = [];
  list.forEach((t, i) => { out.push(t); if (i + 1 < list.length) out.push(t + (list[i + 1] - t) * 0.23); });
  return out;
}

const probes = (W) => [[0, 0], [100, 0], [0, 100]].map(([x, y]) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]]);

// Distance of point k of two worlds; a world that is not finite in both (a bone
// neither draws) is 0 apart, in one of them infinitely far.
function probeGap(E, P, k) {
  const fe = E.every(Number.isFinite), fp = P.every(Number.isFinite);
  if (!fe || !fp) return fe === fp ? 0 : Infinity;
  const e = probes(E)[k], p = probes(P)[k];
  return Math.hypot(e[0] - p[0], e[1] - p[1]);
}

// The page's export as a game reads it, with the skin the editor shows set.
function gameRig(c) {
  return new Rig(plain(c.$('buildSpine().sk')), c.$(SKIN_READ));
}

// visit(rig, animation index, animation, t) at every sample time of every animation,
// the rig reading the page's export.
// The name of the skin the editor shows (null: the default one).
const SKIN_READ = 'V.skin > 0 && S.skins[V.skin] ? S.skins[V.skin].name : null';

function eachSample(c, visit) {
  const rig = gameRig(c);
  for (const [ai, A] of plain(c.$('S.anims')).entries()) for (const t of sampleTimes(A)) visit(rig, ai, A, t);
}

// Asserts that every bone agrees within eps px at every sample time of every
// animation; returns how many bone poses were compared.

function sameWorlds(c, eps = 0.01) {
  let checked = 0;
  eachWorld(c, (gap, what) => {
    assert.ok(gap <= eps, `${what} (${gap.toFixed(4)} px)`);
    checked++;
  });
  return checked;
}

// The largest distance of the three points of two worlds.
const worldGap = (E, P) => Math.max(...[0, 1, 2].map((k) => probeGap(E, P, k)));

// Plays the project from a stop for ms milliseconds of frames frameMs long, the
// editor's stage against the checker fed the same frame times: visit(editor's worlds,
// the game's, the game's without physics, the track time) at every frame. Returns how
// many poses the stage drew.
function playFrames(project, frameMs, ms, visit) {
  const p = tlPage(project);
  const rig = gameRig(p);
  const A = project.anims[0], duration = durationOf(rig.sk.animations[A.name]);
  const shown = [];
  p.ctx.render = () => shown.push(plain(p.$('stagePose().world')));
  p.$('V.loop = true; togglePlay(true)');
  rig.physicsReset();
  let last = null, track = 0;
  for (let ts = 1000; ts <= 1000 + ms + 1e-6; ts += frameMs) {
    p.frame(ts);
    const dt = last === null ? 0 : Math.max(0, Math.min(0.1, (ts - last) / 1000));
    last = ts;
    track += dt;
    const t = loopTime(track, duration);
    visit(shown.at(-1), rig.pose(A.name, t, dt).world, new Rig(rig.sk, rig.skin && rig.skin.name).pose(A.name, t).world, track);
  }
  return shown.length;
}

// visit(largest gap of the bone's points, description) for every bone at every sample.
function eachWorld(c, visit) {
  const names = plain(c.$('S.bones.map((b) => [b.id, b.name])'));
  eachSample(c, (rig, ai, A, t) => {
    const ed = plain(c.$(`computePose(true, ${t}, { anim: S.anims[${ai}] }).world`));
    const sp = rig.pose(A.name, t).world;
    for (const [id, name] of names) {
      const gap = worldGap(ed[id], sp[name]);
      visit(gap, `${A.name} at ${t}: bone ${name} editor ${ed[id]} runtime ${sp[name]}`);
    }
  });
}

// The largest distance between the editor's and the runtime's bones over every sample.
function worstGap(c) {
  let worst = 0;
  eachWorld(c, (gap) => { worst = Math.max(worst, gap); });
  return worst;
}

// What the editor shows of each piece at t: its colour (clamped as drawn), its
// attachment and a mesh's vertices in the world.
const EDITOR_SLOTS = (ai, t) => `(() => {
  const P = computePose(true, ${t}, { anim: S.anims[${ai}] });
  return S.slots.map((s) => {
    const att = P.att[s.id] == null ? null : attOf(s, P.att[s.id]);
    return { color: P.color[s.id].map((v) => Math.min(1, Math.max(0, v))), att: P.att[s.id], shown: !!att,
      mesh: att && att.type === 'mesh' ? meshWorld(s, att, P) : null };
  });
})()`;

// The runtime's mesh in the world: setup vertices plus the deform, through the slot's bone.
function runtimeMesh(rig, sp, slotName, attName) {
  const att = rig.skinAtt(slotName, attName), W = sp.world[rig.slots.find((s) => s.name === slotName).data.bone];
  const off = sp.deform(slotName, attName);
  const out = [];
  for (let i = 0; i < att.vertices.length; i += 2) {
    const x = att.vertices[i] + (off ? off[i] : 0), y = att.vertices[i + 1] + (off ? off[i + 1] : 0);
    out.push(W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]);
  }
  return out;
}

// visit(kind, gap, description) for every piece's colour channels (gap in 8-bit
// levels) and mesh vertices (in px) at every sample time.
function eachSlot(c, visit) {
  const names = plain(c.$('S.slots.map((s) => s.name)'));
  eachSample(c, (rig, ai, A, t) => {
    const ed = plain(c.$(EDITOR_SLOTS(ai, t))), sp = rig.pose(A.name, t);
    ed.forEach((e, j) => {
      const name = names[j], at = `${A.name} at ${t}: piece ${name}`;
      e.color.forEach((v, k) => visit('colour', Math.abs(v - sp.color[name][k]) * 255, `${at} channel ${k} editor ${v} runtime ${sp.color[name][k]}`));
      const shown = !!(sp.att[name] != null && rig.skinAtt(name, sp.att[name]));
      visit('shown', shown === e.shown ? 0 : Infinity, `${at}: the game shows ${sp.att[name]}, the editor ${e.att}`);
      if (!e.mesh) return;
      const R = runtimeMesh(rig, sp, name, sp.att[name]);
      if (R.length !== e.mesh.length) return visit('vertex', Infinity, `${at}: ${e.mesh.length / 2} vertices, runtime ${R.length / 2}`);
      for (let i = 0; i < R.length; i += 2) {
        // A vertex that neither can place (a lost bone) agrees.
        const fe = Number.isFinite(e.mesh[i]) && Number.isFinite(e.mesh[i + 1]), fr = Number.isFinite(R[i] + R[i + 1]);
        const gap = fe && fr ? Math.hypot(e.mesh[i] - R[i], e.mesh[i + 1] - R[i + 1]) : fe === fr ? 0 : Infinity;
        visit('vertex', gap, `${at} vertex ${i / 2}: ${gap.toFixed(4)} px`);
      }
    });
  });
}

// Asserts that every piece's colour agrees within half an 8-bit level and every
// mesh vertex within eps px at every sample time; returns how many were compared.
function sameSlots(c, eps = 0.01) {
  let checked = 0;
  eachSlot(c, (kind, gap, what) => {
    assert.ok(gap <= (kind === 'colour' ? 0.5 : eps), what);
    if (kind === 'colour') checked++;
  });
  return checked / 4;
}

// The largest gap of the pieces: colour in 8-bit levels, vertex in px, shown (0 or Infinity).
function worstSlotGap(c) {
  const worst = { colour: 0, vertex: 0, shown: 0 };
  eachSlot(c, (kind, gap) => { worst[kind] = Math.max(worst[kind], gap); });
  return worst;
}

const EDITOR_FRAME = `(() => {
  const P = stagePose();
  const mesh = {};
  for (const s of S.slots) {
    const att = shownAtt(P, s);
    if (att && att.type === 'mesh') mesh[s.name] = meshWorld(s, att, P);
  }
  return { world: P.world, att: P.att, color: P.color, order: slotOrder(P).map((s) => s.name), mesh };
})()`;

// Plays the blend preview from animation 0 into animation 1 and a game's animation
// state alike, `frames` frames of ms milliseconds: visit(editor's frame, game's
// frame, frame index, game) on each, the events each fired on it in both. Returns the page.
function playBlend(project, { dur = 0.5, frames = 100, ms = 1000 / 60 } = {}, visit) {
  const p = tlPage({ slots: [], cons: [], ...project });
  p.$(`images.img = { w: 40, h: 20, img: {}, src: 'data:image/png;base64,', alpha: null };
    images.alt = { w: 20, h: 20, img: {}, src: 'data:image/png;base64,', alpha: null }`);
  const sk = plain(p.$('buildSpine().sk'));
  const game = new BlendPlayer(sk, project.anims[0].name, project.anims[1].name, dur);
  const fired = [];
  p.ctx.flashEvent = (n) => fired.push(n);
  p.$('V.anim = 1; V.loop = true');
  p.els.mixFrom = { value: '0' };
  p.els.mixDur = { value: String(dur) };
  // What the stage draws on each playback frame, its physics stepped by the frame.
  let e = null;
  p.ctx.render = () => { e = plain(p.$(EDITOR_FRAME)); };
  p.$('startMixPreview()');
  let prev = null;
  for (let f = 0, ts = 1000; f < frames; f++, ts += ms) {
    p.frame(ts);
    game.update(prev === null ? 0 : Math.min(0.1, (ts - prev) / 1000));
    prev = ts;
    const g = game.apply();
    e.events = fired.splice(0);
    visit(e, g, f, game);
  }
  return p;
}

module.exports = { SKIN_READ, gameRig, playBlend, sameWorlds, worstGap, worldGap, playFrames, sameSlots, worstSlotGap, sampleTimes };

// The timeline and playback scripts in a vm context, with the page around them
// reduced to what they call: plain element records, a recorded toast, a frame
// queue run by hand, a hand-set clock and sounds that only count their plays (start/'s
// scripting object is loaded, boot is not).
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

const SCRIPTS = editorScripts(['core', 'io', 'render', 'ui', 'start']);

function bone(id, parent = 'root') {
  return { id, name: id, parent, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 10 };
}

function anim(name, extra = {}) {
  return { name, duration: 2, bones: {}, slots: {}, deform: {}, ...extra };
}

function tlPage(state = {}) {
  const toasts = [];
  const plays = [];
  const frames = new Map();
  let frameId = 0;
  const els = {};
  const clock = { now: 0 };
  const $id = (id) => {
    if (id === 'curveCv' || id === 'tl') return null;
    return els[id] || (els[id] = { id, hidden: false, value: '', textContent: '' });
  };
  class Audio {
    constructor(src) { this.src = src; this.volume = 1; }
    cloneNode() { return new Audio(this.src); }
    play() { plays.push({ src: this.src, volume: this.volume }); return Promise.resolve(); }
  }
  const ctx = loadScripts(SCRIPTS, {
    requestAnimationFrame: (fn) => { frames.set(++frameId, fn); return frameId; },
    cancelAnimationFrame: (id) => { frames.delete(id); },
    performance: { now: () => clock.now },
    Audio,
  });
  // The page around the timeline, replaced once the scripts have defined theirs.
  Object.assign(ctx, {
    toast: (m) => toasts.push(m),
    $id,
    setText: (id, text) => { $id(id).textContent = text; },
    req: () => {},
    render: () => {},
    refreshAll: () => {},
    refreshPanels: () => {},
    selectItem: (kind, id) => { ctx.V.sel = kind ? { kind, id } : null; },
    setMode: (m) => { ctx.V.mode = m; },
  });
  const S = {
    bones: [bone('root', null), bone('b'), bone('c')],
    slots: [{ id: 's', name: 's', bone: 'b', attachment: 'a', atts: { a: { type: 'region', image: 'x' } } }],
    anims: [anim('a')],
    cons: [],
    ...state,
  };
  ctx.$(`S = ${JSON.stringify(S)}; ensureModel(); V = freshView(); undoS = []; redoS = [];`);
  // Runs the frames queued so far at timestamp ts (ms); returns how many ran.
  const frame = (ts) => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((fn) => fn(ts));
    return due.length;
  };
  return { ctx, $: ctx.$, toasts, plays, frames, frame, els, clock };
}

// A pointer event on a timeline canvas of width W (and the page's 168 px height)
// at its own coordinates.
function ptr(x, y, W = 770, extra = {}) {
  return {
    clientX: x, clientY: y, pointerId: 1, shiftKey: false, ...extra,
    currentTarget: { getBoundingClientRect: () => ({ left: 0, top: 0, width: W, height: 168 }), setPointerCapture() {} },
  };
}

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const onGrid = (t) => near(t * 30, Math.round(t * 30), 1e-9);

module.exports = { tlPage, ptr, bone, anim, plain, near, onGrid };

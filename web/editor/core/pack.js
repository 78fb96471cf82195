// The slot animation pack: seven procedural animations a slot symbol needs,
// fitted to the rig (rigInfo), in the AI answer format.
'use strict';

var PACK = {
  idle: { fr: 'Repos (respire)', en: 'Idle (breathing)', loop: true },
  land: { fr: 'Atterrissage (impact sur la grille)', en: 'Landing (impact on the reel)', loop: false },
  win: { fr: 'Gain', en: 'Win', loop: false },
  big_win: { fr: 'Gros gain (boucle)', en: 'Big win (loop)', loop: true },
  anticipation: { fr: 'Anticipation (tremble)', en: 'Anticipation (shake)', loop: true },
  appear: { fr: 'Apparition', en: 'Appear', loop: false },
  disappear: { fr: 'Disparition', en: 'Disappear', loop: false },
};
var PACK_DEFAULT = ['idle', 'land', 'win', 'big_win'];

// A looping sine channel: its last key equals its first.
function wave(d, amp, ph, n) {
  n = n || 8;
  const keys = [];
  for (let k = 0; k <= n; k++) {
    const t = d * k / n;
    keys.push([r3(t), r3(amp * Math.sin(2 * Math.PI * t / d + ph)), 'smooth']);
  }
  return keys;
}

// Soft chains follow the given beats, later and wider towards their tips.
function follow(RI, times, amps, d, put) {
  for (const chain of RI.chains) {
    chain.forEach((b, i) => {
      const lag = 0.06 * (i + 1), keys = [[0, 0, 'smooth']];
      times.forEach((t, k) => {
        const at = Math.min(d - 0.02, t + lag);
        if (at > keys[keys.length - 1][0] + 0.01) keys.push([r3(at), r3(amps[k] * (1 + 0.35 * i)), 'smooth']);
      });
      keys.push([d, 0, 'smooth']);
      put(b, 'rotate', keys);
    });
  }
}

// Keys no later than the one before them are dropped.
function rising(keys) {
  return keys.filter((k, i) => i === 0 || k[0] > keys[i - 1][0]);
}

var WIN_RECIPES = {
  win: { A: 1, T: [0, 0.15, 0.38, 0.6, 0.85, 1.05, 1.6] },
  big_win: { A: 1.35, T: [0, 0.12, 0.32, 0.5, 0.72, 0.86, 1.2] },
};

function jumpKeys(H, A, T, o) {
  const y = [0, r3(-0.02 * H), r3(0.2 * A * H), r3(0.24 * A * H), 0, r3(0.02 * H), 0];
  const c = ['smooth', 'out', 'out', 'in', 'out', 'smooth', 'smooth'];
  return T.map((t, i) => [r3(o + t), 0, y[i], c[i]]);
}

function squashKeys(A, T, o) {
  const s = [[1, 1], [1.1, 0.9], [0.93, 1.08], [1 + 0.1 * A, 1 + 0.1 * A], [1.12, 0.88], [0.97, 1.03], [1, 1]];
  const c = ['smooth', 'out', 'smooth', 'smooth', 'out', 'smooth', 'smooth'];
  return T.map((t, i) => [r3(o + t), r3(s[i][0]), r3(s[i][1]), c[i]]);
}

var BIG_WIN_SHAKE = [[0, 0, 'linear'], [0.32, 5, 'linear'], [0.38, -5, 'linear'], [0.44, 5, 'linear'], [0.5, -5, 'linear'],
  [0.56, 5, 'linear'], [0.7, 0, 'smooth'], [1.52, 0, 'linear'], [1.58, 5, 'linear'], [1.64, -5, 'linear'], [1.7, 5, 'linear'],
  [1.76, -5, 'linear'], [1.9, 0, 'smooth'], [2.4, 0, 'smooth']];

function winPack(kind, RI, put) {
  const { A, T } = WIN_RECIPES[kind], big = kind === 'big_win', H = RI.H;
  const twice = (f) => (big ? f(0).slice(0, -1).concat(f(1.2).slice(1)) : f(0));
  put('root', 'translate', twice((o) => jumpKeys(H, A, T, o)));
  put('root', 'scale', twice((o) => squashKeys(A, T, o)));
  if (big) put('root', 'rotate', rising(BIG_WIN_SHAKE));
  const head = [[0, 0], [T[1], -3], [T[3], 6], [T[4], -3], [T[6], 0]].concat(big ? [[2.4, 0]] : []);
  if (RI.head) put(RI.head, 'rotate', rising(head.map((k) => k.concat('smooth'))));
  for (const arm of RI.arms) {
    const up = Math.min(60, 40 * A) * RI.side(arm);
    let keys = [[0, 0, 'smooth'], [T[1], r3(-0.15 * up), 'out'], [T[3], r3(up), 'smooth'], [r3(T[4] + 0.1), r3(0.6 * up), 'smooth'], [T[6], 0, 'smooth']];
    if (big) keys = keys.concat([[r3(1.2 + T[3]), r3(up), 'smooth'], [r3(1.2 + T[4] + 0.1), r3(0.6 * up), 'smooth'], [2.4, 0, 'smooth']]);
    put(arm, 'rotate', rising(keys));
  }
  const beats = [T[2], T[4], T[5]];
  const times = big ? beats.concat(beats.map((t) => 1.2 + t)) : beats;
  follow(RI, times, big ? [12, -14, 5, 12, -14, 5] : [12, -14, 5], big ? 2.4 : 1.6, put);
}

var PACK_BUILDERS = {
  idle(RI, put) {
    put(RI.body || 'root', 'scale', [[0, 1, 1, 'smooth'], [1.2, 0.985, 1.03, 'smooth'], [2.4, 1, 1, 'smooth']]);
    if (RI.body) put(RI.body, 'translate', [[0, 0, 0, 'smooth'], [1.2, 0, r3(0.006 * RI.H), 'smooth'], [2.4, 0, 0, 'smooth']]);
    if (RI.head) put(RI.head, 'rotate', wave(2.4, 2.2, -0.6, 4));
    for (const arm of RI.arms) put(arm, 'rotate', wave(2.4, 2.5 * RI.side(arm), -0.4, 4));
    for (const chain of RI.chains) chain.forEach((b, i) => put(b, 'rotate', wave(2.4, 4 + 2 * i, -0.7 * (i + 1), 8)));
  },
  land(RI, put) {
    put('root', 'translate', [[0, 0, r3(0.14 * RI.H), 'in'], [0.12, 0, 0, 'smooth'], [0.6, 0, 0, 'smooth']]);
    put('root', 'scale', [[0, 0.94, 1.07, 'in'], [0.12, 1.13, 0.86, 'out'], [0.26, 0.96, 1.05, 'smooth'], [0.4, 1.02, 0.98, 'smooth'], [0.6, 1, 1, 'smooth']]);
    if (RI.head) put(RI.head, 'rotate', [[0, 0, 'smooth'], [0.14, -4, 'smooth'], [0.32, 2.5, 'smooth'], [0.6, 0, 'smooth']]);
    for (const arm of RI.arms) {
      const s = RI.side(arm);
      put(arm, 'rotate', [[0, 0, 'smooth'], [0.14, 10 * s, 'smooth'], [0.32, -4 * s, 'smooth'], [0.6, 0, 'smooth']]);
    }
    follow(RI, [0.14, 0.3, 0.44], [-12, 7, -2.5], 0.6, put);
  },
  win: (RI, put) => winPack('win', RI, put),
  big_win: (RI, put) => winPack('big_win', RI, put),
  anticipation(RI, put) {
    const dx = r3(0.012 * RI.H), keys = [];
    for (let k = 0; k <= 20; k++) keys.push([r3(k / 20), k === 0 || k === 20 ? 0 : (k % 2 ? dx : -dx), 0, 'linear']);
    put('root', 'translate', keys);
    put('root', 'scale', [[0, 1, 1, 'smooth'], [0.5, 1.05, 1.05, 'smooth'], [1, 1, 1, 'smooth']]);
    follow(RI, [0.25, 0.5, 0.75], [4, -4, 3], 1, put);
  },
  appear(RI, put) {
    put('root', 'scale', [[0, 0.01, 0.01, 'out'], [0.25, 1.15, 1.15, 'smooth'], [0.35, 0.96, 0.96, 'smooth'], [0.45, 1, 1, 'smooth']]);
    follow(RI, [0.25, 0.38], [-10, 4], 0.45, put);
  },
  disappear(RI, put) {
    put('root', 'scale', [[0, 1, 1, 'smooth'], [0.1, 1.12, 1.12, 'in'], [0.35, 0.01, 0.01, 'linear']]);
  },
};

var PACK_DURATIONS = { idle: 2.4, land: 0.6, win: 1.6, big_win: 2.4, anticipation: 1, appear: 0.45, disappear: 0.35 };

// The animation of one pack key in the answer format; null for any other key.
function buildPackAnim(kind, RI) {
  const build = own(PACK_BUILDERS, kind);
  if (!build) return null;
  RI = RI || rigInfo();
  const root = rootBone();
  const bones = dict();
  // "root" stands for the root bone, whatever it is called.
  const put = (b, ch, keys) => {
    const name = b === 'root' ? (root ? root.name : 'root') : b.name;
    (bones[name] || (bones[name] = dict()))[ch] = keys;
  };
  build(RI, put);
  return { name: kind, duration: PACK_DURATIONS[kind], loop: PACK[kind].loop, bones };
}

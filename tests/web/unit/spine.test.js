'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { page, bone, anim, region, slot, plain } = require('./export_fixture.js');

const sk = (state, imgs = { img: [40, 20] }) => plain(page(state, imgs).$('buildSpine().sk'));
const one = (extra = {}) => ({ slots: [slot('s1', 'root', { img: region('img') })], ...extra });
const rotAnim = (keys, extra = {}) => anim({ name: 'a', duration: 1, bones: { root: { rotate: keys } }, ...extra });
const mesh = (extra) => ({ type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null, ...extra });

test('root and one region piece', () => {
  const out = sk(one());
  assert.deepEqual(Object.keys(out), ['skeleton', 'bones', 'slots', 'skins', 'animations']);
  assert.deepEqual(Object.keys(out.skeleton), ['hash', 'spine', 'x', 'y', 'width', 'height', 'images', 'audio']);
  assert.match(out.skeleton.hash, /^tarnwick-[0-9a-z]+$/);
  assert.deepEqual({ ...out.skeleton, hash: 0 }, { hash: 0, spine: '4.2.00', x: -20, y: -10, width: 40, height: 20, images: './images/', audio: './audio/' });
  assert.deepEqual(out.bones, [{ name: 'root' }]);
  assert.deepEqual(out.slots, [{ name: 's1', bone: 'root', attachment: 'img' }]);
  assert.deepEqual(out.skins, [{ name: 'default', attachments: { s1: { img: { width: 40, height: 20 } } } }]);
});

test('records, one feature a row', async (t) => {
  const rows = [
    ['bones: parent name, r2 length, r3 values, defaults left out',
      { bones: [bone('root', null), bone('b7', 'root', 1.23456, 0, 33.33333, 12.345, 1, -1.5)] },
      (o) => o.bones[1], { name: 'b7', parent: 'root', length: 12.35, rotation: 33.333, x: 1.235, scaleY: -1.5 }],
    ['bone scales keep five decimals',
      { bones: [bone('root', null), bone('b', 'root', 0, 0, 0, 0, 1.234567, -0.3333333)] },
      (o) => [o.bones[1].scaleX, o.bones[1].scaleY], [1.23457, -0.33333]],
    ['slot colour and blend; a hidden slot has no attachment',
      one({ slots: [slot('s1', 'root', { img: region('img') }, { color: 'ff000080', blend: 'screen', attachment: null })] }),
      (o) => o.slots[0], { name: 's1', bone: 'root', color: 'ff000080', blend: 'screen' }],
    ['region placement, and the image key as path when it differs',
      { slots: [slot('s1', 'root', { v: region('img', { x: 1.0004, y: -2, rotation: 45, scaleX: 2, scaleY: 1 }) })] },
      (o) => o.skins[0].attachments.s1.v, { path: 'img', x: 1, y: -2, rotation: 45, scaleX: 2, width: 40, height: 20 }],
    ['unweighted mesh',
      { slots: [slot('s1', 'root', { img: mesh() })] },
      (o) => o.skins[0].attachments.s1.img,
      { type: 'mesh', uvs: [0, 0, 1, 0, 1, 1, 0, 1], triangles: [0, 1, 2, 0, 2, 3], vertices: [-20, 10, 20, 10, 20, -10, -20, -10], hull: 4, width: 40, height: 20 }],
    ['weighted mesh: count, then bone index, x, y, weight',
      { bones: [bone('root', null), bone('b1', 'root')], slots: [slot('s1', 'root', { img: mesh({ verts: null, weights: [[{ b: 'b1', w: 1, lx: 1.00049, ly: 2 }], [{ b: 'root', w: 0.25, lx: 0, ly: 0 }, { b: 'b1', w: 0.75, lx: 3, ly: 4 }], [{ b: 'root', w: 1, lx: 5, ly: 6 }], [{ b: 'b1', w: 1, lx: 7, ly: 8 }]] }) })] },
      (o) => o.skins[0].attachments.s1.img.vertices, [1, 1, 1, 2, 1, 2, 0, 0, 0, 0.25, 1, 3, 4, 0.75, 1, 0, 5, 6, 1, 1, 1, 7, 8, 1]],
    ['clipping mask with its end slot',
      { slots: [slot('m', 'root', { masque: { type: 'clipping', pts: [{ x: 0, y: 0 }, { x: 10.0001, y: 0 }, { x: 0, y: 10 }], end: 's2' } }), slot('s2', 'root', { img: region('img') })] },
      (o) => o.skins[0].attachments.m.masque, { type: 'clipping', vertexCount: 3, vertices: [0, 0, 10, 0, 0, 10], end: 's2' }],
    ['a mask of two points clips nothing and is left out',
      { slots: [slot('m', 'root', { masque: { type: 'clipping', pts: [{ x: 0, y: 0 }, { x: 1, y: 1 }] } })] },
      (o) => [o.skins[0].attachments, o.slots[0]], [{}, { name: 'm', bone: 'root' }]],
    ['open path: in-handle, anchor, out-handle; lengths end with the total',
      { slots: [slot('p', 'root', { chemin: { type: 'path', pts: [{ x: 0, y: 0, hx: 10, hy: 0 }, { x: 100, y: 0 }], closed: false } })] },
      (o) => o.skins[0].attachments.p.chemin,
      { type: 'path', closed: false, constantSpeed: true, vertexCount: 6, vertices: [-10, 0, 0, 0, 10, 0, 100, 0, 100, 0, 100, 0], lengths: [100, 100] }],
    ['closed path: one curve more',
      { slots: [slot('p', 'root', { chemin: { type: 'path', pts: [{ x: 0, y: 0 }, { x: 30, y: 0 }, { x: 0, y: 40 }], closed: true } })] },
      (o) => o.skins[0].attachments.p.chemin.lengths, [30, 80, 120]],
    ['other skins: their replacements; an empty skin is written, so that a game can set it by its name',
      { slots: [slot('s1', 'root', { img: region('img') })], skins: [{ name: 'default', atts: {} }, { name: 'vide', atts: {} }, { name: 'rouge', atts: { s1: { img: region('img2') } } }] },
      (o) => [o.skins.map((s) => s.name), o.skins[1].attachments, o.skins[2].attachments.s1.img.path], [['default', 'vide', 'rouge'], {}, 'img2'], { img2: [4, 4] }],
    ['a setup attachment only a skin holds stays on its slot: a game looks it up in the active skin',
      { slots: [slot('s1', 'root', { img: region('img') }, { attachment: 'casque' })], skins: [{ name: 'default', atts: {} }, { name: 'guerre', atts: { s1: { casque: region('img2') } } }] },
      (o) => o.slots[0], { name: 's1', bone: 'root', attachment: 'casque' }, { img2: [4, 4] }],
    ['constraints: one order counter over every kind',
      { bones: [bone('root', null), bone('a', 'root', 0, 0, 0, 10), bone('b', 'a', 10, 0, 0, 10), bone('t', 'root', 5, 5)],
        slots: [slot('p', 'root', { chemin: { type: 'path', pts: [{ x: 0, y: 0 }, { x: 9, y: 0 }] } })],
        cons: [
          { id: 'c1', type: 'physics', name: 'ph', bone: 'b', x: 0.5, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 20, mix: 1, limit: 0 },
          { id: 'c2', type: 'ik', name: 'ik', bones: ['a', 'b'], target: 't', mix: 0.5, bend: -1 },
          { id: 'c3', type: 'transform', name: 'tc', bones: ['b'], target: 't', mixRotate: 1, mixX: 0, mixY: 0, offRot: 10, offX: 0, offY: 2 },
          { id: 'c4', type: 'path', name: 'pc', bones: ['a'], target: 'p', position: 0.25, spacing: 3, mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 },
        ] },
      (o) => [o.ik, o.transform, o.path, o.physics],
      [[{ name: 'ik', order: 1, bones: ['a', 'b'], target: 't', mix: 0.5, bendPositive: false }],
        [{ name: 'tc', order: 2, bones: ['b'], target: 't', rotation: 10, y: 2, mixRotate: 1, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, mixShearY: 0 }],
        [{ name: 'pc', order: 3, bones: ['a'], target: 'p', positionMode: 'percent', spacingMode: 'length', rotateMode: 'tangent', position: 0.25, spacing: 3, mixRotate: 1, mixX: 1, mixY: 1 }],
        [{ name: 'ph', order: 0, bone: 'b', x: 0.5, rotate: 1, limit: 5000, fps: 60, inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 20, mix: 1 }]]],
    ['a constraint whose bones are gone is left out',
      { cons: [{ id: 'c1', type: 'ik', name: 'ik', bones: ['gone'], target: 'root', mix: 1, bend: 1 }] },
      (o) => 'ik' in o, false],
    ['event definitions; sounds get their final entry names',
      { events: [
        { name: 'pas', int: 3.7, float: 0.5, string: 'x', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,AAA=', volume: 1.4, balance: -0.25 },
        { name: 'bis', int: 0, float: 0, string: '', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,BBB=' },
        { name: 'muet', int: 0, float: 0, string: '', audio: '', volume: 0.5, balance: 0 },
        { name: 'hors', int: 0, float: 0, string: '', audio: '../../x.wav' },
      ] },
      (o) => o.events,
      { pas: { int: 3, float: 0.5, string: 'x', audio: 'pas été.wav', volume: 1, balance: -0.25 }, bis: { audio: 'pas été_2.wav', volume: 1, balance: 0 }, muet: {}, hors: { audio: '.._.._x.wav', volume: 1, balance: 0 } }],
  ];
  for (const [name, state, pick, want, imgs] of rows) {
    await t.test(name, () => assert.deepEqual(pick(sk(state, { img: [40, 20], ...imgs })), want));
  }
});

const A = (state) => sk(one(state)).animations.a;

test('timelines, one feature a row', async (t) => {
  const rows = [
    ['a key at 0 has no time; smooth rotate 0 → 90° over 1 s', rotAnim([{ t: 0, v: 0, c: 'smooth' }, { t: 1, v: 90 }]),
      (a) => a.bones.root.rotate, [{ value: 0, curve: [0.25, 0, 0.75, 90] }, { time: 1, value: 90 }]],
    ['linear and stepped; the last key has no curve', rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 0.5, v: 5, c: 'stepped' }, { t: 1, v: 9, c: 'smooth' }]),
      (a) => a.bones.root.rotate, [{ value: 0 }, { time: 0.5, value: 5, curve: 'stepped' }, { time: 1, value: 9 }]],
    ['a first key after 0 gets a key at 0 holding its value', rotAnim([{ t: 0.5, v: 30, c: 'linear' }, { t: 1, v: 0 }]),
      (a) => a.bones.root.rotate, [{ value: 30 }, { time: 0.5, value: 30 }, { time: 1, value: 0 }]],
    ['a first key a tenth of a millisecond after 0 gets its key at 0, colours too',
      anim({ name: 'a', duration: 1, bones: { root: { rotate: [{ t: 0.0001, v: 30, c: 'linear' }, { t: 1, v: 0 }] } },
        color: { s1: [{ t: 0.0001, r: 0, g: 0, b: 0, a: 1, c: 'linear' }, { t: 1, r: 1, g: 1, b: 1, a: 1 }] } }),
      (a) => [a.bones.root.rotate.slice(0, 2), a.slots.s1.rgba.slice(0, 2)],
      [[{ value: 30 }, { time: 0.0001, value: 30 }], [{ color: '000000ff' }, { time: 0.0001, color: '000000ff' }]]],
    ['key and curve times: the shortest digits of their 32-bit float, on the grid and a third of a millisecond apart',
      rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 1 / 30, v: 1, c: 'stepped' }, { t: 0.9, v: 1.5, c: 'smooth' }, { t: 0.9003333, v: 2 }]),
      (a) => a.bones.root.rotate.map((k) => [k.time, k.curve]),
      [[undefined, undefined], [0.033333335, 'stepped'], [0.9, [0.9000833, 1.5, 0.90024996, 2]], [0.9003333, undefined], [1, undefined]]],
    ['an animation ends at its duration: a hold key', rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 0.5, v: 10 }]),
      (a) => a.bones.root.rotate, [{ value: 0 }, { time: 0.5, value: 10 }, { time: 1, value: 10 }]],
    ['keys past the duration: cut where the editor stops', rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 2, v: 100 }]),
      (a) => a.bones.root.rotate, [{ value: 0 }, { time: 1, value: 50 }]],
    ['a cut keeps five decimals', rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 3, v: 100 }]),
      (a) => a.bones.root.rotate, [{ value: 0 }, { time: 1, value: 33.33333 }]],
    ['scale keys and their hold key keep five decimals, curve values the digits of their 32-bit float',
      anim({ name: 'a', duration: 1, bones: { root: { scale: [{ t: 0, x: 1.234567, y: 1, c: 'bezier', cb: [0.5, 0.1234567, 0.5, 0.9] }, { t: 0.5, x: 2.345678, y: 1 }] } } }),
      (a) => a.bones.root.scale, [{ x: 1.23457, y: 1, curve: [0.25, 1.3717439, 0.25, 2.234569, 0.25, 1, 0.25, 1] }, { time: 0.5, x: 2.34568, y: 1 }, { time: 1, x: 2.34568, y: 1 }]],
    ['curve values of a key: the digits of their 32-bit float', rotAnim([{ t: 0, v: 0, c: 'bezier', cb: [0.5, 0.1234567, 0.5, 0.9] }, { t: 1, v: 1 }]),
      (a) => a.bones.root.rotate[0].curve, [0.5, 0.1234567, 0.5, 0.9]],
    ['an animation without keys still lasts its duration', anim({ name: 'a', duration: 1.5 }),
      (a) => a, { bones: { root: { rotate: [{ value: 0 }, { time: 1.5, value: 0 }] } } }],
    ['bezier translate: eight curve numbers, x then y',
      anim({ name: 'a', duration: 1, bones: { root: { translate: [{ t: 0, x: 0, y: 10, c: 'bezier', cb: [0.5, 0.5, 0.5, 1] }, { t: 1, x: 100, y: 20 }] } } }),
      (a) => a.bones.root.translate[0], { x: 0, y: 10, curve: [0.5, 50, 0.5, 100, 0.5, 15, 0.5, 20] }],
    ['rgba: colour as hex, sixteen curve numbers',
      anim({ name: 'a', duration: 1, color: { s1: [{ t: 0, r: 1, g: 0, b: 0, a: 1, c: 'smooth' }, { t: 1, r: 0, g: 1, b: 0, a: 0.5 }] } }),
      (a) => a.slots.s1.rgba, [{ color: 'ff0000ff', curve: [0.25, 1, 0.75, 0, 0.25, 0, 0.75, 1, 0.25, 0, 0.75, 0, 0.25, 1, 0.75, 0.5] }, { time: 1, color: '00ff0080' }]],
    ['a last key a twentieth of a millisecond short of the end: a hold key at the duration, where a game ends',
      rotAnim([{ t: 0, v: 0, c: 'linear' }, { t: 0.99995, v: 10 }]),
      (a) => a.bones.root.rotate, [{ value: 0 }, { time: 0.99995, value: 10 }, { time: 1, value: 10 }]],
    ['a stepped key just short of the end, another just past it: that one left out, a hold key at the duration',
      anim({ name: 'a', duration: 1, slots: { s1: [{ t: 0.99995, name: null, c: 'stepped' }, { t: 1.00005, name: 'img', c: 'stepped' }] } }),
      (a) => [a.slots.s1.attachment, a.bones.root.rotate.at(-1).time], [[{ time: 0.99995, name: null }], 1]],
    ['attachment keys come without curves; null hides',
      anim({ name: 'a', duration: 1, slots: { s1: [{ t: 0.5, name: null, c: 'stepped' }, { t: 1, name: 'img', c: 'stepped' }] } }),
      (a) => a.slots.s1, { attachment: [{ time: 0.5, name: null }, { time: 1, name: 'img' }] }],
  ];
  for (const [name, A0, pick, want] of rows) {
    await t.test(name, () => assert.deepEqual(pick(A({ anims: [A0] })), want));
  }
});

// The editor fires an event key a hair past the end as a loop wraps, where a game
// fires a key at the end.
test('an event key just past the end is written at the end, and the animation lasts no longer', () => {
  const out = sk(one({ events: [{ name: 'pas' }], anims: [anim({ name: 'a', duration: 1, events: [{ t: 0.5, name: 'pas' }, { t: 1.00005, name: 'pas' }, { t: 1.01, name: 'pas' }] })] })).animations.a;
  assert.deepEqual(out.events, [{ time: 0.5, name: 'pas' }, { time: 1, name: 'pas' }]);
  assert.equal(out.bones, undefined, 'no hold key: the event stands at the end');
});

test('deform keys are written for every skin\'s mesh of that name, each its own length', () => {
  const wide = mesh({ verts: [-40, 20, 40, 20, 40, -20, -40, -20, 0, 0], uvs: [0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5] });
  const out = sk(one({
    slots: [slot('s1', 'root', { img: mesh() })],
    skins: [{ name: 'default', atts: {} }, { name: 'large', atts: { s1: { img: wide } } }, { name: 'region', atts: { s1: { img: region('img') } } }],
    anims: [anim({ name: 'a', duration: 1, deform: { s1: { img: [{ t: 0, o: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], c: 'linear' }, { t: 1, o: [] }] } } })],
  })).animations.a.attachments;
  assert.deepEqual(Object.keys(out), ['default', 'large']);
  assert.deepEqual(out.default.s1.img.deform[0].vertices, [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(out.large.s1.img.deform[0].vertices, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
});

test('constraint and deform timelines carry the curves of every channel', () => {
  const state = {
    bones: [bone('root', null), bone('a', 'root', 0, 0, 0, 10), bone('t', 'root')],
    slots: [slot('s1', 'root', { img: mesh() }), slot('p', 'root', { chemin: { type: 'path', pts: [{ x: 0, y: 0 }, { x: 9, y: 0 }] } })],
    cons: [
      { id: 'c1', type: 'ik', name: 'ik', bones: ['a'], target: 't', mix: 1, bend: 1 },
      { id: 'c2', type: 'transform', name: 'tc', bones: ['a'], target: 't', mixRotate: 1, mixX: 0, mixY: 0 },
      { id: 'c3', type: 'path', name: 'pc', bones: ['a'], target: 'p', position: 0, spacing: 0, mixRotate: 1, mixX: 1, mixY: 1 },
    ],
    anims: [anim({
      name: 'a', duration: 2,
      cons: {
        c1: [{ t: 0, mix: 0, bend: -1, c: 'smooth' }, { t: 2, mix: 1, bend: 1 }],
        c2: [{ t: 0, mixRotate: 0, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, c: 'linear' }, { t: 1, mixRotate: 1, mixX: 1, mixY: 0, mixScaleX: 0, mixScaleY: 0, c: 'smooth' }, { t: 2, mixRotate: 0, mixX: 1, mixY: 1, mixScaleX: 1, mixScaleY: 1 }],
        c3: [{ t: 0, position: 0, spacing: 2, mixRotate: 1, mixX: 1, mixY: 1, c: 'smooth' }, { t: 2, position: 1, spacing: 2, mixRotate: 0, mixX: 1, mixY: 1 }],
      },
      deform: { s1: { img: [{ t: 0, o: [0, 0, 1, 1, 0, 0, 0, 0], c: 'smooth' }, { t: 2, o: [0, 0, 2.0004, 2, 0, 0, 0, 0] }] } },
    })],
  };
  const a = sk(state).animations.a;
  assert.deepEqual(a.ik.ik, [{ mix: 0, bendPositive: false, curve: [0.5, 0, 1.5, 1, 0.5, 0, 1.5, 0] }, { time: 2, mix: 1, bendPositive: true }]);
  assert.deepEqual(a.transform.tc[0], { mixRotate: 0, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, mixShearY: 0 });
  assert.deepEqual(a.transform.tc[1].curve, [1.25, 1, 1.75, 0, 1.25, 1, 1.75, 1, 1.25, 0, 1.75, 1, 1.25, 0, 1.75, 1, 1.25, 0, 1.75, 1, 1.25, 0, 1.75, 0]);
  assert.deepEqual(a.path.pc.position[0], { value: 0, curve: [0.5, 0, 1.5, 1] });
  assert.deepEqual(a.path.pc.spacing[0], { value: 2, curve: [0.5, 2, 1.5, 2] });
  assert.deepEqual(a.path.pc.mix[0], { mixRotate: 1, mixX: 1, mixY: 1, curve: [0.5, 1, 1.5, 0, 0.5, 1, 1.5, 1, 0.5, 1, 1.5, 1] });
  assert.deepEqual(a.attachments, { default: { s1: { img: { deform: [{ vertices: [0, 0, 1, 1, 0, 0, 0, 0], curve: [0.5, 0, 1.5, 1] }, { time: 2, vertices: [0, 0, 2, 2, 0, 0, 0, 0] }] } } } });
});

test('draw order and event keys', () => {
  const state = {
    slots: ['s1', 's2', 's3'].map((id) => slot(id, 'root', { img: region('img') })),
    events: [{ name: 'pas', int: 1, float: 0, string: '', audio: 'pas.wav', audioData: 'data:audio/wav;base64,AAA=', volume: 0.5, balance: 0 }, { name: 'sec', int: 0, float: 0, string: '', audio: '' }],
    anims: [anim({
      name: 'a', duration: 1,
      drawOrder: [{ t: 0, order: ['s1', 's2', 's3'], c: 'stepped' }, { t: 0.5, order: ['s3', 's1'], c: 'stepped' }, { t: 2, order: ['s2'], c: 'stepped' }],
      events: [{ t: 0.1, name: 'pas', int: 1, volume: 0.5 }, { t: 0.2, name: 'pas', int: 4, float: 2, string: 'z', volume: 2 }, { t: 0.3, name: 'sec', volume: 0.3 }, { t: 0.4, name: 'inconnu' }, { t: 1.5, name: 'pas' }],
    })],
  };
  const a = sk(state).animations.a;
  assert.deepEqual(a.drawOrder, [{}, { time: 0.5, offsets: [{ slot: 's1', offset: 1 }, { slot: 's2', offset: 1 }, { slot: 's3', offset: -2 }] }]);
  assert.deepEqual(a.events, [{ time: 0.1, name: 'pas', volume: 0.5, balance: 0 }, { time: 0.2, name: 'pas', int: 4, float: 2, string: 'z', volume: 1, balance: 0 }, { time: 0.3, name: 'sec' }]);
  const c = page({ slots: state.slots });
  assert.deepEqual(plain(c.$('orderOffsets(["s2", "s2", "s1"])')), [{ slot: 's1', offset: 1 }, { slot: 's2', offset: -1 }]);
});

test('what a runtime would reject stops the export, naming the piece', async (t) => {
  const rows = [
    ['a weighted vertex naming a deleted bone', { slots: [slot('bras', 'root', { img: mesh({ verts: null, weights: [[{ b: 'gone', w: 1, lx: 0, ly: 0 }], [], [], []] }) })] }, /pièce « bras ».*os supprimé/],
    ['a number that is not finite', { slots: [slot('tête', 'root', { img: region('img', { x: 'NaN' }) })] }, /pièce « tête »/],
    ['texture coordinates that do not match the vertices', { slots: [slot('jambe', 'root', { img: mesh({ uvs: [0, 0] }) })] }, /pièce « jambe ».*maillage/],
    ['a piece on a deleted bone', { slots: [slot('pied', 'gone', { img: region('img') })] }, /pièce « pied »/],
    ['a broken draw-order key', { anims: [anim({ name: 'marche', drawOrder: [{ t: 0.5, order: 's1' }] })] }, /animation « marche ».*0.5 s/],
    ['a key value that is not a number', { anims: [rotAnim([{ t: 0, v: 'x' }])] }, /animation « a »/],
  ];
  for (const [name, state, re] of rows) {
    await t.test(name, () => {
      const c = page(one(state), { img: [40, 20] });
      assert.throws(() => c.$('buildSpine()'), re);
    });
  }
});

test('the archive: entries in order, sounds decoded, mixes when there are some', () => {
  const c = page(one({
    events: [
      { name: 'pas', int: 0, float: 0, string: '', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,UklGRg==' },
      { name: 'bis', int: 0, float: 0, string: '', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,UklGRh==' },
      { name: 'même', int: 0, float: 0, string: '', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,UklGRg==' },
      { name: 'cassé', int: 0, float: 0, string: '', audio: 'x.wav', audioData: 'data:audio/wav;base64,@@@' },
      { name: 'vide', int: 0, float: 0, string: '', audio: 'y.wav' },
    ],
    mixes: [{ from: 'a', to: 'b', dur: 0.3 }],
  }), { img: [40, 20] });
  const entries = c.$('(() => { const { sk, ctx } = buildSpine(); return spineEntries(sk, ctx, "atlas", new Uint8Array([1, 2])); })()');
  assert.deepEqual(plain(entries.map((e) => e.name)), ['skeleton.json', 'skeleton.atlas', 'skeleton.png', 'audio/pas été.wav', 'audio/pas été_2.wav', 'animation_mixes.json']);
  assert.deepEqual([...entries[3].data], [...Buffer.from('RIFF')]);
  const text = Buffer.concat(entries[0].data.map((b) => Buffer.from(b))).toString();
  const sj = JSON.parse(text);
  assert.deepEqual(Object.values(sj.events).map((e) => e.audio), ['pas été.wav', 'pas été_2.wav', 'pas été.wav', 'x.wav', 'y.wav']);
  assert.match(text, /^\{"skeleton":\{"hash"/, 'no indentation');
  assert.equal(entries[5].data, '{\n "info": "Durées de mélange entre animations, à régler dans AnimationStateData (setMix) du lecteur Spine.",\n "mixes": [\n  {\n   "from": "a",\n   "to": "b",\n   "dur": 0.3\n  }\n ]\n}');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-spine-'));
  try {
    const file = path.join(dir, 'p.zip');
    fs.writeFileSync(file, Buffer.concat(c.zipParts(entries)));
    assert.match(execFileSync('unzip', ['-t', file]).toString(), /No errors detected/);
    execFileSync('unzip', ['-q', file, '-d', dir]);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'audio')).sort(), ['pas été.wav', 'pas été_2.wav']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('no mixes: no mixes entry; the export writes parents first and leaves the project\'s bone list as it was', () => {
  const c = page(one({ bones: [bone('root', null), bone('b2', 'b1'), bone('b1', 'root')] }), { img: [40, 20] });
  const entries = c.$('(() => { const { sk, ctx } = buildSpine(); return spineEntries(sk, ctx, "", new Uint8Array(0)); })()');
  assert.deepEqual(plain(entries.map((e) => e.name)), ['skeleton.json', 'skeleton.atlas', 'skeleton.png']);
  assert.deepEqual(plain(c.$('S.bones.map((b) => b.id)')), ['root', 'b2', 'b1']);
  assert.deepEqual(plain(c.$('buildSpine().sk.bones.map((b) => b.name)')), ['root', 'b1', 'b2']);
});

// The shortest digits that read back as the 32-bit float, the nearest of them: the
// reference search by toPrecision, against the writer on floats of every kind.
test('32-bit digits: the same numbers as a search by toPrecision, on random floats of every range', () => {
  const shortest = (v) => {
    const f = Math.fround(v);
    if (f === 0 || !Number.isFinite(f)) return f + 0;
    for (let p = 1; p < 9; p++) if (Math.fround(Number(f.toPrecision(p))) === f) return Number(f.toPrecision(p));
    return Number(f.toPrecision(9));
  };
  const { rng } = require('../lib/rng.js');
  const rand = rng(62), bits = new Uint32Array(1), f32 = new Float32Array(bits.buffer);
  const values = [0, -0, NaN, Infinity, -Infinity, 0.1, 1 / 3, 0.9, 1.2, 600, 16777217, 3.4e38, 1e-45, 1.17549435e-38, 0.125, 2.5, -0.375, 1.5e-5, 1e14, 9.5e-14];
  for (let i = 0; i < 40000; i++) {
    bits[0] = Math.floor(rand() * 2 ** 32);
    const t0 = Math.round(i * 1000 / 30) / 1000, t1 = Math.round((i + 1) * 1000 / 30) / 1000;
    // Curve times a quarter of the way between keys often end on a half of their last digit.
    values.push(f32[0], (rand() - 0.5) * 10 ** Math.floor(rand() * 30 - 15), Math.round(rand() * 6e5) / 1000, i / 30, i / 60, -i / 7, 0.5 + i * 5e-9,
      t0 + (t1 - t0) * 0.25, t0 + (t1 - t0) * 0.75, i / 8, i * 1e5, 1 + i * 2 ** -23, (i % 1000) * 10 + 5, i * 50);
  }
  const c = page();
  c.values = values;
  const got = c.$('values.map(f32Digits)');
  const diff = values.map((v, i) => [v, got[i], shortest(v)]).filter(([, a, b]) => !Object.is(a, b));
  assert.deepEqual(diff.slice(0, 5), []);
});

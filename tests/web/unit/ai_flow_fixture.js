// The AI workflows in a vm context with a small fake page: the engine-backed
// provider over a fake engine call that answers from a queue of texts (or holds
// a reply until the test releases it), pictures as tiny PNG blobs.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { editorScripts, plain, WEB } = require('../lib/load.js');

class FakeEl {
  constructor(id) {
    Object.assign(this, { id, value: '', checked: false, hidden: false, disabled: false, className: '', dataset: {}, style: {}, listeners: {} });
    this.children = [];
    this.text = '';
  }
  get textContent() { return this.text + this.children.map((c) => c.textContent).join(''); }
  set textContent(v) { this.text = String(v); this.children = []; }
  appendChild(c) { this.children.push(c); }
  addEventListener(type, fn) { this.listeners[type] = fn; }
  click() { return this.listeners.click && this.listeners.click(); }
}

// The elements of the AI section that the workflows read and write.
const IDS = ['wish', 'aiPasses', 'aiTier', 'aiLog', 'bAiAnim', 'bAiRig', 'bAiStop', 'aiState'];

// Loads the AI layer into a quality-check page `c`; `answers` is the queue the
// fake engine call takes its replies from: a text, or a function giving one
// (a promise holds the reply).
function withAI(c, { passes = 2, answers = [] } = {}) {
  const els = Object.fromEntries(IDS.map((id) => [id, new FakeEl(id)]));
  els.aiPasses.value = String(passes);
  els.aiTier.value = 'default';
  els.bAiStop.hidden = true;
  c.document = {
    getElementById: (id) => els[id] || null,
    createElement: (tag) => new FakeEl(tag),
  };
  c.TW_API = async (route, body) => {
    c.requests.push({ route, ...plain(body) });
    const next = answers.shift();
    if (next === undefined) throw new Error('no more answers');
    const text = typeof next === 'function' ? await next(body) : next;
    return { text };
  };
  Object.assign(c, { requests: [], toasts: [], played: [], sheets: [], Blob, btoa, AbortController });
  for (const file of editorScripts('ai')) vm.runInContext(fs.readFileSync(path.join(WEB, file), 'utf8'), c, { filename: file });
  c.$(`toast = (m) => toasts.push(String(m));
    refreshPanels = () => {};
    togglePlay = (on) => { played.push(on); V.playing = on === undefined ? !V.playing : !!on; };
    offscreen = () => ({});
    toBlob = async () => new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' });
    qaSheet = (an, items, n) => { sheets.push([an, items.map((i) => i.kind), n]); return {}; };
    sampleNS = makeFalSample();`);
  c.els = els;
  c.logLines = () => els.aiLog.children.map((l) => [l.textContent, l.className]);
  return c;
}

const tick = () => new Promise((ok) => setImmediate(ok));

module.exports = { withAI, tick, plain };

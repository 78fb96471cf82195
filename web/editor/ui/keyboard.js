// The editor's keyboard shortcuts.
'use strict';

// Inputs that take typed keys (or the arrows, as a slider does); a focused button or
// check box leaves every key to the editor.
const TYPED_INPUTS = new Set(['text', 'number', 'search', 'password', 'email', 'url', 'tel', 'range', 'date', 'time']);

function isField(el) {
  const tag = el && el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT' || (el && el.isContentEditable)) return true;
  return tag === 'INPUT' && TYPED_INPUTS.has(el.type);
}

function stepTime(dir) {
  const d = curAnim().duration;
  V.time = dir > 0 ? Math.min(d, snapT(V.time + 1 / FPS)) : Math.max(0, snapT(V.time - 1 / FPS));
  lightRefresh();
}

function onKeyDown(e) {
  if (isField(e.target)) return;
  const key = (e.key || '').toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  const ctrlActs = { z: () => (e.shiftKey ? redo() : undo()), y: redo, c: copyKeys, v: pasteKeys, a: selectAllKeys };
  if (ctrl && ctrlActs[key]) {
    e.preventDefault();
    ctrlActs[key]();
    return;
  }
  if (key === ' ') {
    e.preventDefault();
    spaceDown = true;
    return;
  }
  const tool = ctrl ? undefined : Object.keys(TOOLS).find((t) => TOOLS[t].key === key);
  if (tool) {
    setTool(tool);
    return;
  }
  if (key === 'k') keyNow();
  else if (key === 'delete' || key === 'backspace') deleteKey();
  else if (key === 'arrowright') stepTime(1);
  else if (key === 'arrowleft') stepTime(-1);
}

function deleteKey() {
  if (!deleteMulti()) delSel();
}

function onKeyUp(e) {
  if (e.key !== ' ') return;
  const used = spaceUsed;
  spaceDown = false;
  spaceUsed = false;
  if (isField(e.target)) return;
  // Space plays; it never also clicks the focused button or ticks the focused box.
  e.preventDefault();
  if (!used) togglePlay();
}

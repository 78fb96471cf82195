// The editor's keyboard shortcuts.
'use strict';

const TOOL_KEYS = { v: 'move', r: 'rotate', s: 'scale', b: 'bone', d: 'deform', i: 'ik', w: 'weights', h: 'pan' };

function isField(el) {
  const tag = el && el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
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
    if (typeof spaceDown !== 'undefined') spaceDown = true;
    return;
  }
  if (!ctrl && TOOL_KEYS[key]) {
    setTool(TOOL_KEYS[key]);
    return;
  }
  if (key === 'k') keyNow();
  else if (key === 'delete' || key === 'backspace') deleteKey();
  else if (key === 'arrowright') stepTime(1);
  else if (key === 'arrowleft') stepTime(-1);
}

function deleteKey() {
  if (!deleteMulti() && typeof delSel === 'function') delSel();
}

function onKeyUp(e) {
  if (e.key !== ' ') return;
  const used = typeof spaceUsed !== 'undefined' && spaceUsed;
  if (typeof spaceDown !== 'undefined') spaceDown = false;
  if (typeof spaceUsed !== 'undefined') spaceUsed = false;
  const tag = e.target && e.target.tagName;
  if (!used && !isField(e.target) && tag !== 'BUTTON') togglePlay();
}

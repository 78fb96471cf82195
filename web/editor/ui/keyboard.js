// The editor's keyboard shortcuts.
'use strict';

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
  const tag = e.target && e.target.tagName;
  if (!used && !isField(e.target) && tag !== 'BUTTON') togglePlay();
}

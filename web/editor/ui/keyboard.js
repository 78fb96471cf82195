// The editor's keyboard shortcuts.
'use strict';

function isField(el) {
  const tag = el && el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

function stepTime(dir) {
  const d = curAnim().duration;
  V.time = dir > 0 ? Math.min(d, snapT(V.time + 1 / FPS)) : Math.max(0, snapT(V.time - 1 / FPS));
}

// The tool whose letter a key press is (Shift allowed: Shift+S scales).
function toolForKey(e) {
  if (ctrlOf(e)) return undefined;
  return Object.keys(TOOLS).find((t) => TOOLS[t].key === keyOf(e));
}

COMMANDS.toolKey = { key: (e) => !!toolForKey(e), run: (e) => setTool(toolForKey(e)) };
COMMANDS.nextFrame = { key: (e) => keyOf(e) === 'arrowright', refresh: 'light', run: () => stepTime(1) };
COMMANDS.prevFrame = { key: (e) => keyOf(e) === 'arrowleft', refresh: 'light', run: () => stepTime(-1) };

// Space held pans the stage; its release plays or pauses (see onKeyUp).
function onKeyDown(e) {
  if (isField(e.target)) return;
  if (keyOf(e) === ' ') {
    e.preventDefault();
    spaceDown = true;
    return;
  }
  const [name] = commandsForKey(e);
  if (!name) return;
  if (ctrlOf(e)) e.preventDefault();
  runCommand(name, e);
}

function onKeyUp(e) {
  if (e.key !== ' ') return;
  const used = spaceUsed;
  spaceDown = false;
  spaceUsed = false;
  const tag = e.target && e.target.tagName;
  if (!used && !isField(e.target) && tag !== 'BUTTON') runCommand('togglePlay');
}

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
  seek(dir > 0 ? Math.min(d, snapT(V.time + 1 / FPS)) : Math.max(0, snapT(V.time - 1 / FPS)));
}

// The tool whose letter a key press is (Shift allowed: Shift+S scales).
function toolForKey(e) {
  if (ctrlOf(e)) return undefined;
  return Object.keys(TOOLS).find((t) => TOOLS[t].key === keyOf(e));
}

COMMANDS.toolKey = { key: (e) => !!toolForKey(e), run: (e) => setTool(toolForKey(e)) };
COMMANDS.nextFrame = { key: (e) => keyOf(e) === 'arrowright', refresh: 'light', run: () => stepTime(1) };
COMMANDS.prevFrame = { key: (e) => keyOf(e) === 'arrowleft', refresh: 'light', run: () => stepTime(-1) };

// Keys typed in a field, or while a dialog is open, are not shortcuts: in a dialog
// Space and Enter press its focused button.
function notShortcut(e) { return isField(e.target) || dialogOpen(); }

// Space held pans the stage; its release plays or pauses (see onKeyUp).
function onKeyDown(e) {
  if (notShortcut(e)) return;
  if (keyOf(e) === ' ') {
    e.preventDefault();
    holdSpace();
    return;
  }
  const [name] = commandsForKey(e);
  if (!name) return;
  if (ctrlOf(e)) e.preventDefault();
  runCommand(name, e);
}

function onKeyUp(e) {
  if (e.key !== ' ') return;
  const used = releaseSpace();
  if (notShortcut(e)) return;
  // Space plays; it never also clicks the focused button or ticks the focused box.
  e.preventDefault();
  if (!used) runCommand('togglePlay');
}

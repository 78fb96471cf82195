// User commands, one record each in COMMANDS (core/hooks.js), declared by the
// area that owns it:
//   COMMANDS.name = {
//     key(e)    the shortcut test on a key press (keyOf, ctrlOf read it), or none
//     undo      true: one undo snapshot, taken after can() and before run()
//     refresh   what follows the change: 'all', 'panels', 'light' or 'view' (a redraw)
//     can(arg)  false refuses (saying why): nothing changes, no undo step
//     run(arg)  the change
//   }
// Buttons are bound to commands by name (bindCommands); a key press runs the one
// command whose shortcut matches (a test checks that no two do). The familiar
// names (delSel, keyNow, pasteKeys, …) stay as functions that run their command.
'use strict';

const REFRESH = {
  all: () => refreshAll(),
  panels: () => { refreshPanels(); req(); },
  light: () => { refreshPanels(true); req(); },
  view: () => req(),
};

// False when the command was refused; else what run gave (a promise for the
// commands that wait on the engine or a download), or true.
function runCommand(name, arg) {
  const c = COMMANDS[name];
  if (!c || (c.can && c.can(arg) === false)) return false;
  if (c.undo) pushUndo();
  const out = c.run(arg);
  if (c.undo) modelChanged();
  if (c.refresh) REFRESH[c.refresh]();
  return out === undefined ? true : out;
}

// A refusal says why and changes nothing.
function refuse(msg) {
  toast(T(msg));
  return false;
}

function keyOf(e) { return (e.key || '').toLowerCase(); }
function ctrlOf(e) { return !!(e.ctrlKey || e.metaKey); }
const ctrlKey = (k) => (e) => ctrlOf(e) && keyOf(e) === k;
const anyKey = (...ks) => (e) => ks.includes(keyOf(e));

function commandsForKey(e) {
  return Object.keys(COMMANDS).filter((n) => COMMANDS[n].key && COMMANDS[n].key(e));
}

// { element id: command name, or [name, argument] }
function bindCommands(map) {
  for (const [id, what] of Object.entries(map)) {
    const [name, arg] = Array.isArray(what) ? what : [what];
    $id(id).addEventListener('click', () => runCommand(name, arg));
  }
}

COMMANDS.undo = { key: (e) => ctrlKey('z')(e) && !e.shiftKey, run: () => undo() };
COMMANDS.redo = { key: (e) => (ctrlKey('z')(e) && e.shiftKey) || ctrlKey('y')(e), run: () => redo() };

// User commands, one record each in COMMANDS (core/hooks.js), declared by the
// area that owns it:
//   COMMANDS.name = {
//     label, tip  the French texts of its button and tooltip (keys of the English
//                 tables), written on its buttons; none when several buttons differ
//     buttons     what runs it on a click: 'id', ['id', argument], or
//                 ['css selector', (button) => argument]
//     key(e)      the shortcut test on a key press (keyOf, ctrlOf read it), or none
//     prepare(arg) the slow part (reading or decoding a file): its result, awaited,
//                 is what can and run receive; it changes nothing in the document
//     undo        true: one undo snapshot, taken after can() and before run(); a run
//                 that throws (or whose promise fails) is undone and gives it back
//     refresh     what follows the change: 'all', 'panels', 'light' or 'view' (a redraw)
//     can(arg)    false refuses (saying why): nothing changes, no undo step; a
//                 throw there or in prepare is an error for the caller to show
//     run(arg)    the change
//   }
// One click listener (bindCommands) runs the command of any bound button, those the
// panels build later included; a key press runs the one command whose shortcut
// matches (a test checks that no two do). The familiar names (delSel, keyNow,
// pasteKeys, …) stay as functions that run their command.
'use strict';

const REFRESH = {
  all: () => refreshAll(),
  panels: () => { refreshPanels(); req(); },
  light: () => { refreshPanels(true); req(); },
  view: () => req(),
};

// False when the command was refused; else what run gave (a promise for the
// commands that wait on the engine or a download), or true. A command with a
// prepare step always answers a promise.
function runCommand(name, arg) {
  const c = COMMANDS[name];
  if (!c) return false;
  if (c.prepare) return Promise.resolve(c.prepare(arg)).then((ready) => applyCommand(c, ready));
  return applyCommand(c, arg);
}

function applyCommand(c, arg) {
  if (c.can && c.can(arg) === false) return false;
  if (c.undo) pushUndo({ later: true });
  const step = c.undo && undoS[undoS.length - 1];
  let out;
  try {
    out = c.run(arg);
  } catch (e) {
    commandFailed(step);
    throw e;
  }
  if (c.undo) modelChanged();
  if (c.refresh) REFRESH[c.refresh]();
  if (out && typeof out.then === 'function') {
    return out.then((v) => { if (c.undo) modelChanged(); return v; }, (e) => { commandFailed(step); throw e; });
  }
  return out === undefined ? true : out;
}

// A run that throws (a script's bad argument) leaves no step and the panels showing
// the state as it is.
function commandFailed(step) {
  if (step) dropFailedStep(step);
  refreshAll();
}

// A refusal says why and changes nothing.
function refuse(msg) {
  toast(T(msg));
  return false;
}

// A command that adds to a bounded list refuses past the bound, saying so.
function roomOrRefuse(list, n = 1) {
  const room = countRoom(list, n);
  return room === true || refuse(room);
}

function keyOf(e) { return (e.key || '').toLowerCase(); }
function ctrlOf(e) { return !!(e.ctrlKey || e.metaKey); }
const ctrlKey = (k) => (e) => ctrlOf(e) && keyOf(e) === k;
const anyKey = (...ks) => (e) => ks.includes(keyOf(e));

function commandsForKey(e) {
  return Object.keys(COMMANDS).filter((n) => COMMANDS[n].key && COMMANDS[n].key(e));
}

// [selector, argument of the button] of each bound button of a record.
function commandButtons(c) {
  return (c.buttons || []).map((b) => {
    const [at, arg] = Array.isArray(b) ? b : [b];
    return [/^[\w-]+$/.test(at) ? '#' + at : at, arg];
  });
}

// The command a click lands on, with its argument, or null.
function commandAt(target) {
  if (!target || !target.closest) return null;
  for (const name of Object.keys(COMMANDS)) {
    for (const [sel, arg] of commandButtons(COMMANDS[name])) {
      const b = target.closest(sel);
      if (b) return [name, typeof arg === 'function' ? arg(b) : arg];
    }
  }
  return null;
}

// Runs the command of the bound button a click lands on: what runCommand gives,
// or false off every bound button.
function clickCommand(target) {
  const hit = commandAt(target);
  return hit ? runCommand(hit[0], hit[1]) : false;
}

// Called once by boot, when every area has declared its commands.
function bindCommands() {
  for (const c of Object.values(COMMANDS)) {
    for (const [sel] of commandButtons(c)) {
      document.querySelectorAll(sel).forEach((b) => {
        if (c.label) b.textContent = c.label;
        if (c.tip) b.title = c.tip;
      });
    }
  }
  document.addEventListener('click', (e) => clickCommand(e.target));
}

// While long work needs the document as it is (a large undo or redo reading its step
// back, a large copy or paste), the page takes no input.
const HELD_INPUT = ['keydown', 'keypress', 'pointerdown', 'mousedown', 'click', 'dblclick', 'contextmenu', 'wheel', 'drop'];
let inputHeld = false;
function swallowInput(e) { e.preventDefault(); e.stopImmediatePropagation(); }
function holdInput(on) {
  if (on === inputHeld) return;
  for (const t of HELD_INPUT) window[on ? 'addEventListener' : 'removeEventListener'](t, swallowInput, { capture: true, passive: false });
  document.body.classList.toggle('held', on);
  inputHeld = on;
}

// each(item) for every item, a turn given to the page between them, input held and
// progress shown as "<what> : N %".
async function heldInTurns(items, each, what) {
  holdInput(true);
  try {
    for (let i = 0; i < items.length; i++) {
      each(items[i]);
      toast(T(what + ' : ' + Math.round(100 * (i + 1) / items.length) + ' %'));
      await givePageATurn();
    }
  } finally {
    holdInput(false);
  }
}

ON_UNDO_BUSY.push((at) => {
  holdInput(!!at);
  if (at) toast(T("Retour à l'étape : " + Math.round(100 * at.done / at.of) + ' %'));
});
ON_UNDO_TRIM.push(() => toast(T("Historique réduit : les plus anciennes étapes d'annulation sont oubliées pour tenir en mémoire.")));
COMMANDS.undo = { label: '↶ Annuler', tip: 'Annuler (Ctrl+Z)', buttons: ['bUndo'], key: (e) => ctrlKey('z')(e) && !e.shiftKey, run: () => undo() };
COMMANDS.redo = { tip: 'Rétablir (Ctrl+Y)', buttons: ['bRedo'], key: (e) => (ctrlKey('z')(e) && e.shiftKey) || ctrlKey('y')(e), run: () => redo() };

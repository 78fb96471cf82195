// Whether the project holds changes not saved to a file, and the question asked
// before leaving the page over them.
'use strict';

var savedPrint = '';

// Everything the project file keeps; computed only when a question may be asked.
// A picture whose PNG is not made yet was never saved. `stateText`: JSON.stringify(S)
// when it is already made.
function projectPrint(stateText = JSON.stringify(S)) {
  const pictures = savedPictureKeys().map((k) => k + ':' + (hasPictureSrc(images[k]) ? images[k].src.length : '?')).join('|');
  return stateText + '\n' + pictures + '\n' + refPrint();
}

function refPrint() {
  return ref ? [ref.src.length, ref.opacity, ref.scale, ref.x, ref.y].join(':') : '';
}

// JSON.stringify(v) of a project state, made a slice at a time with the page answering
// between slices: at once, a state of a million keys holds the page half a second.
async function stringifyInTurns(value) {
  const out = [];
  const skipped = (v) => v === undefined || typeof v === 'function' || typeof v === 'symbol';
  const walk = async (v) => {
    await givePageATurn();
    if (isPlainLeaf(v)) { out.push(JSON.stringify(v)); return; }
    if (Array.isArray(v)) {
      out.push('[');
      if (v.every(isFlatRecord)) {
        for (let i = 0; i < v.length; i += LIST_SLICE) {
          out.push((i ? ',' : '') + JSON.stringify(v.slice(i, i + LIST_SLICE)).slice(1, -1));
          await givePageATurn();
        }
      } else {
        for (let i = 0; i < v.length; i++) {
          if (i) out.push(',');
          if (skipped(v[i])) out.push('null'); else await walk(v[i]);
        }
      }
      out.push(']');
      return;
    }
    out.push('{');
    let first = true;
    for (const k of Object.keys(v)) {
      if (skipped(v[k])) continue;
      out.push((first ? '' : ',') + JSON.stringify(k) + ':');
      first = false;
      await walk(v[k]);
    }
    out.push('}');
  };
  await walk(value);
  return out.join('');
}

function markSaved(print) {
  savedPrint = print === undefined ? projectPrint() : print;
  hostToldKey = '';
  watchUnsaved();
}

function hasUnsavedChanges() {
  return projectPrint() !== savedPrint;
}

function onBeforeUnload(e) {
  if (!hasUnsavedChanges()) return;
  e.preventDefault();
  e.returnValue = '';
}

// The desktop window asks itself before it closes over unsaved work (WebKit asks the
// page's beforeunload only after a user's input in it, which a page driven by a script
// never had): the page tells it the state a moment after each change that may alter it.
// A refresh that changed no model (a selection) compares nothing: the comparison prints
// the whole project, half a second for a large one.
// The reference picture is saved with the project but moves no model revision.
var hostUnsaved = null, hostUnsavedTimer = 0, hostToldKey = '';

function tellHostUnsaved() {
  hostUnsavedTimer = 0;
  const key = modelRev + '|' + refPrint();
  if (key === hostToldKey) return;
  hostToldKey = key;
  const now = hasUnsavedChanges();
  if (now === hostUnsaved) return;
  hostUnsaved = now;
  document.dispatchEvent(new CustomEvent('tarnwick-unsaved', { detail: now ? '1' : '0' }));
}

function watchUnsaved() {
  if (!TW_DESKTOP) return;
  clearTimeout(hostUnsavedTimer);
  hostUnsavedTimer = setTimeout(tellHostUnsaved, 400);
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
  PANEL_REFRESHERS.push(watchUnsaved);
  ON_REPLACE.push(() => { hostToldKey = ''; watchUnsaved(); });
}

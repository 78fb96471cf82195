// The animation list: choose, add, rename, delete, duration.
'use strict';

var delArmed = 0;
var delTimer = 0;

function refreshAnimSel() {
  const sel = $id('animSel');
  if (!sel) return;
  fillAnimOptions(sel, V.anim);
  // The bar shortens a long name; the tooltip shows it whole.
  sel.title = shownName(curAnim().name, NAME_MAX);
  const from = $id('mixFrom');
  if (from) fillAnimOptions(from, mixFromChoice(from.options.length ? Number(from.value) : -1));
  showDuration();
}

function showDuration() {
  $id('animDur').value = String(curAnim().duration);
}

// A blend goes from another animation: the one chosen stays while it is another,
// else the first other one (the current one only when it is alone).
function mixFromChoice(kept) {
  if (kept >= 0 && kept < S.anims.length && kept !== V.anim) return kept;
  const other = S.anims.findIndex((a, i) => i !== V.anim);
  return other >= 0 ? other : V.anim;
}

function fillAnimOptions(select, chosen) {
  select.textContent = '';
  S.anims.forEach((a, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = shownName(a.name);
    o.setAttribute('translate', 'no');
    select.appendChild(o);
  });
  select.value = String(chosen);
}

COMMANDS.chooseAnim = {
  refresh: 'all',
  can: (i) => i >= 0 && i < S.anims.length,
  run: (i) => {
    showAnim(i);
  },
};

COMMANDS.newAnim = {
  label: '+ Nouvelle', buttons: ['bAnimNew'],
  undo: true, refresh: 'all',
  can: () => roomOrRefuse('anims'),
  run: () => {
    const a = freshAnim(uniqueName('animation', S.anims), 2);
    ensureTracks(a);
    S.anims.push(a);
    showAnim(S.anims.length - 1);
    enterAnim();
  },
};

// Spaces become "_"; a clash with another animation takes "_2", "_3", …
const cleanAnimName = (text) => fitName(String(text).trim().replace(/\s+/g, '_'));

COMMANDS.renameAnim = {
  undo: true, refresh: 'all',
  can: ({ anim, text }) => !!cleanAnimName(text) && cleanAnimName(text) !== anim.name,
  run: ({ anim, text }) => {
    const name = uniqueName(cleanAnimName(text), S.anims.filter((a) => a !== anim));
    renameMixes(anim.name, name);
    anim.name = name;
  },
};

// A text input in place of a list until Enter or leaving it; keys stay inside.
// apply(text) tells whether anything changed.
function editInPlace(sel, value, width, apply, refresh) {
  if (!sel || sel.hidden) return;
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'animRename';
  input.maxLength = NAME_MAX;
  input.style.width = width;
  input.value = value;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    const changed = apply(input.value);
    input.remove();
    sel.hidden = false;
    if (changed) refreshAll();
    else refresh();
  };
  input.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') finish();
  });
  input.addEventListener('keyup', (e) => e.stopPropagation());
  input.addEventListener('blur', finish);
  sel.hidden = true;
  sel.after(input);
  input.focus();
  input.select();
}

function inlineRename(anim) {
  editInPlace($id('animSel'), anim.name, '140px', (text) => renameAnim(anim, text), refreshAnimSel);
}

COMMANDS.editAnimName = { label: 'Renommer', buttons: ['bAnimRen'], run: () => inlineRename(curAnim()) };

const DEL_ARM_MS = 2500;

// The first click arms the button, a second within DEL_ARM_MS deletes.
function armDelete() {
  const now = Date.now();
  const btn = $id('bAnimDel');
  const armed = delArmed && now - delArmed <= DEL_ARM_MS;
  clearTimeout(delTimer);
  if (armed) {
    delArmed = 0;
    btn.textContent = T('Supprimer');
    return true;
  }
  delArmed = now;
  btn.textContent = T('Confirmer ?');
  delTimer = setTimeout(() => { btn.textContent = T('Supprimer'); }, DEL_ARM_MS);
  return false;
}

COMMANDS.deleteAnim = {
  label: 'Supprimer', buttons: ['bAnimDel'],
  undo: true, refresh: 'all',
  can: () => (S.anims.length > 1 || refuse('Il faut garder au moins une animation.')) && armDelete(),
  run: () => {
    const gone = S.anims.splice(V.anim, 1)[0];
    dropMixes(gone.name);
    showAnim(0, V.time);
  },
};

// An empty or unreadable entry changes nothing; one outside the bounds says them.
COMMANDS.setDuration = {
  undo: true, refresh: 'all',
  can: (text) => {
    const d = readNumber(text);
    if (d !== null && d >= PROJECT_LIMITS.minDuration && d <= PROJECT_LIMITS.duration) return true;
    showDuration();
    if (d !== null) toast(durationBounds());
    return false;
  },
  run: (text) => {
    curAnim().duration = readNumber(text);
  },
};

function durationBounds() {
  const lo = PROJECT_LIMITS.minDuration, hi = PROJECT_LIMITS.duration;
  return LG('La durée va de ' + String(lo).replace('.', ',') + ' à ' + hi + ' s.', 'The duration goes from ' + lo + ' to ' + hi + ' s.');
}

function chooseAnim(i) { return runCommand('chooseAnim', i); }
function newAnim() { return runCommand('newAnim'); }
function renameAnim(anim, text) { return runCommand('renameAnim', { anim, text }); }
function setDuration(text) { return runCommand('setDuration', text); }

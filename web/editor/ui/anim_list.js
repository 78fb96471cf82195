// The animation list: choose, add, rename, delete, duration.
'use strict';

var delArmed = 0;
var delTimer = 0;

function refreshAnimSel() {
  const sel = $id('animSel');
  if (!sel) return;
  fillAnimOptions(sel, V.anim);
  const from = $id('mixFrom');
  if (from) {
    const keep = Number(from.value);
    fillAnimOptions(from, from.options.length && keep < S.anims.length ? keep : 0);
  }
  $id('animDur').value = String(curAnim().duration);
}

function fillAnimOptions(select, chosen) {
  select.textContent = '';
  S.anims.forEach((a, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = a.name;
    select.appendChild(o);
  });
  select.value = String(chosen);
}

function chooseAnim(i) {
  if (!(i >= 0 && i < S.anims.length)) return;
  V.anim = i;
  V.time = 0;
  clearKeySel();
  fullRefresh();
}

function newAnim() {
  pushUndo();
  const a = freshAnim(uniqueName('animation', S.anims), 2);
  ensureAnim(a);
  S.anims.push(a);
  V.anim = S.anims.length - 1;
  V.time = 0;
  clearKeySel();
  enterAnim();
  fullRefresh();
}

// Spaces become "_"; a clash with another animation takes "_2", "_3", …
function renameAnim(anim, text) {
  const clean = String(text).trim().replace(/\s+/g, '_');
  if (!clean || clean === anim.name) return false;
  pushUndo();
  const name = uniqueName(clean, S.anims.filter((a) => a !== anim));
  renameMixes(anim.name, name);
  anim.name = name;
  return true;
}

function inlineRename(anim) {
  const sel = $id('animSel');
  if (!sel || sel.hidden) return;
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'animRename';
  input.style.width = '140px';
  input.value = anim.name;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    const changed = renameAnim(anim, input.value);
    input.remove();
    sel.hidden = false;
    if (changed) fullRefresh();
    else refreshAnimSel();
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

const DEL_ARM_MS = 2500;

function deleteAnimClick() {
  if (S.anims.length <= 1) {
    toast(T('Il faut garder au moins une animation.'));
    return;
  }
  const now = Date.now();
  const btn = $id('bAnimDel');
  if (!(delArmed && now - delArmed <= DEL_ARM_MS)) {
    delArmed = now;
    btn.textContent = T('Confirmer ?');
    clearTimeout(delTimer);
    delTimer = setTimeout(() => { btn.textContent = T('Supprimer'); }, DEL_ARM_MS);
    return;
  }
  delArmed = 0;
  clearTimeout(delTimer);
  btn.textContent = T('Supprimer');
  pushUndo();
  const gone = S.anims.splice(V.anim, 1)[0];
  dropMixes(gone.name);
  V.anim = 0;
  clearKeySel();
  fullRefresh();
}

function setDuration(text) {
  pushUndo();
  let d = Number(text);
  if (String(text).trim() === '' || !Number.isFinite(d) || d === 0) d = 1;
  curAnim().duration = Math.max(0.1, d);
  fullRefresh();
}

// Selection, tool and mode switches, and the stage's HUD chips.
'use strict';

function selectItem(kind, id) {
  select(kind ? { kind, id } : null);
  refreshPanels();
  req();
}

function setTool(t) {
  const changed = V.tool !== t;
  V.tool = t;
  // Some inspector sections belong to a tool (the weight brush's).
  if (changed) refreshInsp();
  document.querySelectorAll('#tools [data-t]').forEach((b) => b.classList.toggle('on', b.dataset.t === t));
  const rec = TOOLS[t];
  setText('hudTool', T(rec ? rec.label : t));
  setText('hint', T(rec ? rec.hint : ''));
  const ik = $id('bIkLen');
  if (ik) ik.hidden = t !== 'ik';
  req();
}

function setMode(m) {
  argCheck(m === 'setup' || m === 'anim', 'setMode', '« setup » ou « anim » attendu', '"setup" or "anim" expected');
  V.mode = m;
  if (m === 'setup' && V.playing) togglePlay(false);
  const on = (id, yes) => { const el = $id(id); if (el) el.classList.toggle('on', yes); };
  on('mSetup', m === 'setup');
  on('mAnim', m === 'anim');
  setText('hudMode', T(m === 'anim' ? 'Animation' : 'Construction'));
  const hud = $id('hudMode');
  if (hud) hud.classList.toggle('anim', m === 'anim');
  if (m === 'setup' && V.tool === 'deform') setTool('move');
  refreshPanels();
  req();
}

function ikLenLabel() {
  setText('bIkLen', T('Chaîne IK : ' + V.ikLen + ' os'));
}

function cycleIkLen() {
  V.ikLen = V.ikLen >= 4 ? 2 : V.ikLen + 1;
  ikLenLabel();
}

function bonesLabel() {
  setText('bBones', T(V.showBones ? 'Os : visibles' : 'Os : cachés'));
}

function toggleBones() {
  V.showBones = !V.showBones;
  bonesLabel();
  req();
}

COMMANDS.setTool = { buttons: [['#tools [data-t]', (b) => b.dataset.t]], run: (t) => setTool(t) };
COMMANDS.setMode = { buttons: [['mSetup', 'setup'], ['mAnim', 'anim']], run: (m) => setMode(m) };
COMMANDS.toggleBones = { buttons: ['bBones'], run: () => toggleBones() };
COMMANDS.cycleIkLen = { buttons: ['bIkLen'], run: () => cycleIkLen() };

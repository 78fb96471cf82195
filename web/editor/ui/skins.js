// Skins of "Contraintes et effets": the active-skin list, "+ Skin", "Renommer",
// "Supprimer". The active skin is view state; "default" always stays.
'use strict';

function refreshSkinSel() {
  const sel = $id('skinSel');
  if (!sel) return;
  sel.replaceChildren();
  S.skins.forEach((sk, i) => {
    const o = nameEl('option', null, sk.name);
    o.value = String(i);
    sel.appendChild(o);
  });
  sel.value = String(V.skin);
}

function skinNameOf(text) { return fitName(String(text).trim().replace(/\s+/g, '_')); }

COMMANDS.renameSkin = {
  undo: true,
  can: ({ skin, text }) => !!skinNameOf(text) && skinNameOf(text) !== skin.name,
  run: ({ skin, text }) => { skin.name = uniqueName(skinNameOf(text), S.skins.filter((x) => x !== skin)); },
};

// True when renamed.
function renameSkin(skin, text) { return runCommand('renameSkin', { skin, text }); }

COMMANDS.newSkin = {
  label: '+ Skin', buttons: ['bSkinNew'], undo: true,
  can: () => roomOrRefuse('skins'),
  run: () => {
    S.skins.push({ name: uniqueName('skin', S.skins), atts: dict() });
    V.skin = S.skins.length - 1;
    refreshAll();
    toast('Nouvelle skin : sélectionne une pièce puis clique une image de la bibliothèque pour la remplacer dans cette skin.');
  },
};

COMMANDS.editSkinName = {
  label: 'Renommer', buttons: ['bSkinRen'],
  can: () => V.skin > 0 || refuse('La skin « default » ne peut pas être renommée.'),
  run: () => {
    const skin = S.skins[V.skin];
    editInPlace($id('skinSel'), skin.name, '110px', (text) => renameSkin(skin, text), refreshSkinSel);
  },
};

COMMANDS.deleteSkin = {
  label: 'Supprimer', buttons: ['bSkinDel'], undo: true,
  can: () => V.skin > 0 || refuse('La skin « default » ne peut pas être supprimée.'),
  run: () => {
    S.skins.splice(V.skin, 1);
    V.skin = 0;
    refreshAll();
  },
};

function bindSkins() {
  $id('skinSel').addEventListener('change', (e) => {
    const i = Number(e.target.value);
    if (i >= 0 && i < S.skins.length) V.skin = i;
    refreshAll();
  });
}

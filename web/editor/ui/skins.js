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

function renameSkin(skin, text) {
  const clean = String(text).trim().replace(/\s+/g, '_');
  if (!clean || clean === skin.name) return false;
  pushUndo();
  skin.name = uniqueName(clean, S.skins.filter((x) => x !== skin));
  return true;
}

function newSkin() {
  pushUndo();
  S.skins.push({ name: uniqueName('skin', S.skins), atts: dict() });
  V.skin = S.skins.length - 1;
  refreshAll();
  toast('Nouvelle skin : sélectionne une pièce puis clique une image de la bibliothèque pour la remplacer dans cette skin.');
}

function skinRenameClick() {
  if (!(V.skin > 0)) { toast('La skin « default » ne peut pas être renommée.'); return; }
  const skin = S.skins[V.skin];
  editInPlace($id('skinSel'), skin.name, '110px', (text) => renameSkin(skin, text), refreshSkinSel);
}

function deleteSkin() {
  if (!(V.skin > 0)) { toast('La skin « default » ne peut pas être supprimée.'); return; }
  pushUndo();
  S.skins.splice(V.skin, 1);
  V.skin = 0;
  refreshAll();
}

function bindSkins() {
  $id('skinSel').addEventListener('change', (e) => {
    const i = Number(e.target.value);
    if (i >= 0 && i < S.skins.length) V.skin = i;
    refreshAll();
  });
  $id('bSkinNew').addEventListener('click', newSkin);
  $id('bSkinRen').addEventListener('click', skinRenameClick);
  $id('bSkinDel').addEventListener('click', deleteSkin);
}

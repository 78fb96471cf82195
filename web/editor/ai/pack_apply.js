// The slot animation pack applied to the project through the AI answer door,
// and the quality check that follows it.
'use strict';

function makePack(kinds) {
  if (S.bones.length < 2) {
    toast(LG("Crée d'abord un squelette.", 'Build a skeleton first.'));
    return 0;
  }
  const RI = rigInfo();
  let n = 0;
  for (const kind of kinds || []) {
    const a = buildPackAnim(kind, RI);
    if (!a) continue;
    const i = applyAnimJSON(a);
    S.anims[i].loop = PACK[kind].loop;
    n++;
  }
  refreshAll();
  return n;
}

Object.assign(COMMANDS, {
  makePackTicked: {
    buttons: ['bPack'],
    run: () => {
      const kinds = tickedPack();
      if (!kinds.length) return false;
      const n = makePack(kinds);
      if (!n) return false;
      toast(LG(n + ' animation(s) créée(s). Contrôle qualité…', n + ' animation(s) created. Quality check…'));
      return qaUIRun();
    },
  },
});

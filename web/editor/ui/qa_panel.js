// The panel "Contrôle qualité": check and fix buttons, score and list of the
// last report, the slot pack and the symbol cell; the prompt row above the
// wish box and the automatic-fix box under the AI selects. Built by code,
// rebuilt whole in the current language.
'use strict';

function qaEl(tag, attrs, text) {
  const e = el(tag, attrs && attrs.cls, text);
  for (const [k, v] of Object.entries(attrs || {})) if (k !== 'cls') e[k] = v;
  return e;
}

function qaButton(id, fr, en, cls) {
  return qaEl('button', { id, type: 'button', cls: 'btn' + (cls ? ' ' + cls : '') }, LG(fr, en));
}

function qaCellValue(id) {
  const c = S.cell;
  return c && c.w ? String(id === 'cellW' ? c.w : c.h) : '';
}

function qaCellField(id, fr, en) {
  const box = qaEl('label', { cls: 'f' });
  box.appendChild(qaEl('span', null, LG(fr, en)));
  box.appendChild(qaEl('input', { id, type: 'number', min: '0', step: '1', placeholder: '256', value: qaCellValue(id) }));
  return box;
}

// Undo, redo or an open bring the cell of the document they restore: the fields
// show it, or typing one size would set a cell from the other's stale value.
ON_REPLACE.push(() => {
  for (const id of ['cellW', 'cellH']) if ($id(id)) $id(id).value = qaCellValue(id);
});

function qaPackGrid() {
  const grid = qaEl('div', { cls: 'packg' });
  for (const k of Object.keys(PACK)) {
    const lab = qaEl('label');
    const box = qaEl('input', { type: 'checkbox', checked: PACK_DEFAULT.includes(k) });
    box.dataset.pk = k;
    lab.append(box, qaEl('span', null, LG(PACK[k].fr, PACK[k].en)));
    grid.appendChild(lab);
  }
  return grid;
}

function qaSectionParts() {
  const row = (cls, ...kids) => { const r = qaEl('div', { cls }); r.append(...kids); return r; };
  const img = qaButton('bQaImg', "Images d'origine", 'Original images', 'small');
  img.hidden = true;
  const fix = qaButton('bQaFix', 'Tout corriger', 'Fix all');
  fix.disabled = true;
  const show = qaEl('label', { cls: 'autofix' });
  show.append(qaEl('input', { id: 'cellShow', type: 'checkbox', checked: !!QA.showCell }), qaEl('span', null, LG('Afficher', 'Show')));
  return [
    qaEl('h3', null, LG('Contrôle qualité', 'Quality check')),
    qaEl('p', { cls: 'note' }, LG("Cherche les trous aux articulations, les membres qui se détachent, les pièces mal découpées, le mauvais ordre (bras du fond devant), les boucles qui sautent.",
      'Finds gaps at joints, detaching limbs, badly cut pieces, wrong order (far arm in front), loops that jump.')),
    row('row wrap', qaButton('bQa', 'Vérifier tout', 'Check everything', 'primary'), fix, img),
    qaEl('div', { id: 'qaScore', cls: 'qascore' }),
    qaEl('div', { id: 'qaList' }),
    qaEl('h3', null, LG('Pack slot', 'Slot pack')),
    qaPackGrid(),
    row('row', qaButton('bPack', 'Créer les animations', 'Create the animations')),
    qaEl('p', { cls: 'note' }, LG("Crée d'un coup les animations dont un symbole a besoin, réglées sur ton squelette. L'IA ou toi pouvez ensuite les peaufiner.",
      'Creates at once the animations a symbol needs, fitted to your skeleton. The AI or you can then polish them.')),
    qaEl('h3', null, LG('Case du symbole', 'Symbol cell')),
    row('grid2', qaCellField('cellW', 'Largeur', 'Width'), qaCellField('cellH', 'Hauteur', 'Height')),
    row('row', qaButton('bCellFit', 'Placer autour du perso', 'Fit around character', 'small'), show),
  ];
}

function qaPromptParts() {
  const sel = qaEl('select', { id: 'promptKind' });
  sel.setAttribute('aria-label', LG("Type d'animation", 'Animation type'));
  for (const k of Object.keys(PROMPT_KINDS)) sel.appendChild(qaEl('option', { value: k }, LG(PROMPT_KINDS[k].fr, PROMPT_KINDS[k].en)));
  return [sel, qaEl('button', { id: 'bPrompt', type: 'button', cls: 'btn small' }, '✨ ' + LG('Générer le prompt parfait', 'Generate the perfect prompt'))];
}

// The check box under the AI selects, once.
function qaAiUI() {
  if ($id('aiAutoFix')) return;
  const grid = $id('aiPasses').closest('.grid2');
  const line = qaEl('label', { cls: 'autofix muted' });
  line.append(qaEl('input', { id: 'aiAutoFix', type: 'checkbox', checked: true }), qaEl('span'));
  grid.after(line);
}

function qaInjectUI() {
  if ($id('slotSec')) return;
  const sec = qaEl('section', { id: 'slotSec', cls: 'sec' });
  $id('insp').after(sec);
  const row = qaEl('div', { id: 'promptRow', cls: 'row wrap' });
  $id('wish').before(row);
  RELABEL.push(qaRenderUI);
  qaRenderUI();
}

function qaRenderUI() {
  const sec = $id('slotSec');
  if (!sec) return;
  sec.replaceChildren(...qaSectionParts());
  $id('promptRow').replaceChildren(...qaPromptParts());
  qaAiUI();
  $id('aiAutoFix').nextElementSibling.textContent = LG("Corriger tout seul les problèmes de l'animation (boucle, rotations, translations, volume)", "Fix the animation's problems by itself (loop, rotations, translations, volume)");
  for (const id of ['cellW', 'cellH']) $id(id).addEventListener('change', () => runCommand('cellSize'));
  $id('cellShow').addEventListener('change', () => runCommand('cellShow', $id('cellShow').checked));
  if (QA.last) qaShow(QA.last);
}

// ---- the report

function qaScoreBox(rep) {
  const box = $id('qaScore');
  const small = qaEl('small', null, ' ' + rep.errors + ' ' + LG('erreur(s)', 'error(s)') + ' · ' + rep.warnings + ' ' + LG('conseil(s)', 'tip(s)'));
  box.replaceChildren(document.createTextNode(rep.score + '/100'), small);
}

function qaItemEl(it) {
  const row = qaEl('div', { cls: 'qait' + (it.sev === 'err' ? '' : ' w') + (QA.focus === it ? ' on' : '') });
  // A message stays in the language of the run that made it, and holds the user's names.
  const msg = qaEl('span', { cls: 'msg' }, String(it.msg));
  msg.setAttribute('translate', 'no');
  row.append(qaEl('span', { cls: 'dot' }), msg);
  if (it.fix) {
    const b = qaEl('button', { type: 'button', cls: 'btn small' }, LG('Corriger', 'Fix'));
    b.addEventListener('click', (e) => { e.stopPropagation(); runCommand('qaFixOne', it); });
    row.appendChild(b);
  }
  row.addEventListener('click', () => qaFocus(it));
  return row;
}

function qaShow(rep) {
  argCheck(rep == null || Array.isArray(rep.items), 'qaShow', 'un rapport de qaRun est attendu', 'a report of qaRun is expected');
  QA.last = rep;
  QA.items = rep ? rep.items : [];
  qaStamp(rep);
  if (!$id('slotSec') || !rep) return;
  qaScoreBox(rep);
  $id('bQaFix').disabled = !rep.items.some((it) => it.fix);
  $id('bQaImg').hidden = !Object.keys(QA.orig || {}).length;
  const list = $id('qaList');
  if (!rep.items.length) {
    list.replaceChildren(qaEl('div', { cls: 'qaclean' }, '✓ ' + LG('Tout est propre.', 'Everything is clean.')));
    return;
  }
  list.replaceChildren(...rep.items.map(qaItemEl));
}

// A full check from the panel: the pictures are judged ahead by jobs, the label is
// painted, and the run gives the page a turn between its parts.
async function qaUIRun() {
  const b = $id('bQa');
  if (!b) return;
  const label = b.textContent;
  b.disabled = true;
  b.textContent = LG('Vérification…', 'Checking…');
  try {
    await qaVerdictsAhead();
    qaShow(await qaRunSliced());
  } catch (e) {
    console.error(e);
    toast('QA : ' + (e && e.message ? e.message : e));
  } finally {
    b.disabled = false;
    b.textContent = label;
  }
}

// ---- handlers

function tickedPack() {
  return [...document.querySelectorAll('#slotSec [data-pk]')].filter((b) => b.checked).map((b) => b.dataset.pk);
}

function cellSize() {
  const w = Number($id('cellW').value) || 0, h = Number($id('cellH').value) || 0;
  if (w && h) {
    const c = S.cell;
    S.cell = { w, h, x: c ? c.x : 0, y: c ? c.y : h / 2 };
  } else {
    S.cell = null;
  }
  QA.showCell = !!S.cell;
  $id('cellShow').checked = QA.showCell;
}

function cellFit() {
  const B = sceneBounds(computePose(false, 0));
  const m = Math.round(1.12 * Math.max(B.x1 - B.x0, B.y1 - B.y0));
  S.cell = {
    w: Number($id('cellW').value) || m,
    h: Number($id('cellH').value) || m,
    x: r2((B.x0 + B.x1) / 2),
    y: r2((B.y0 + B.y1) / 2),
  };
  QA.showCell = true;
  qaRenderUI();
}

function perfectPromptWish() {
  const box = $id('wish');
  const text = box.value.trim();
  const wish = text && !PERFECT_MARKS.some((m) => text.includes(m)) ? text : '';
  if (S.bones.length < 2) return refuse(LG("Crée d'abord un squelette.", 'Build a skeleton first.'));
  box.value = perfectPrompt($id('promptKind').value, wish);
  box.style.minHeight = '220px';
  toast(LG("Prompt prêt : modifie-le si tu veux, puis « Créer l'animation ».", 'Prompt ready: edit it if you like, then "Create the animation".'));
}

Object.assign(COMMANDS, {
  qaCheck: { buttons: ['bQa'], run: () => qaUIRun() },
  qaFixReport: {
    buttons: ['bQaFix'],
    run: async () => {
      const n = await qaFixAll(QA.last);
      toast(n ? LG(n + ' correction(s) faite(s). Je revérifie…', n + ' fix(es) applied. Checking again…')
        : LG("Rien n'a changé : aucune correction automatique ne peut réparer ces problèmes, corrige-les à la main.",
          'Nothing changed: no automatic fix can mend these problems, mend them by hand.'));
      return qaUIRun();
    },
  },
  // One item's fix, its own undo step only when it changed something.
  qaFixOne: {
    can: (it) => !!(it && it.fix),
    run: async (it) => {
      if (!(await qaFixAll({ items: [it] }))) {
        toast(qaFixWhyNot(it.fix));
        return qaUIRun();
      }
      await qaUIRun();
      if (QA.last && QA.last.items.some((i) => i.key === it.key)) {
        toast(LG('Correction faite, mais le problème reste : corrige la suite à la main.', 'Fix applied, but the problem remains: mend the rest by hand.'));
      }
    },
  },
  qaOriginalImages: {
    buttons: ['bQaImg'],
    run: async () => {
      await qaRestoreImages();
      qaRenderUI();
      toast(LG("Images d'origine remises.", 'Original images restored.'));
    },
  },
  cellSize: { refresh: 'view', run: () => cellSize() },
  cellShow: { refresh: 'view', run: (on) => { QA.showCell = !!on; } },
  cellFit: { buttons: ['bCellFit'], refresh: 'view', run: () => cellFit() },
  perfectPromptWish: { buttons: ['bPrompt'], run: () => perfectPromptWish() },
});

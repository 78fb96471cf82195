// The slot symbol dialog: type, style, versions and cell; the drawing run
// through the engine after a confirmation that shows the cost; picking a
// version or one's own picture mounts it (symbol_mount.js).
'use strict';

function symLabels() {
  const b = $id('bSymOpen');
  if (!b) return;
  b.textContent = '🎰 ' + LG('Symboles', 'Symbols');
  b.title = LG('Crée un symbole de slot (cerise, 7, WILD…) et toutes ses animations',
    'Creates a slot symbol (cherry, 7, WILD…) and all its animations');
  symRender();
}

COMMANDS.openSymbol = { buttons: ['bSymOpen'], run: () => symOpen() };

// Run by genSetup once the engine answers: the opening button after the AI buttons,
// and the file chooser.
function symSetup() {
  if ($id('bSymOpen')) return;
  const b = el('button', 'btn');
  b.type = 'button';
  b.id = 'bSymOpen';
  $id('bAiRig').parentNode.append(b);
  const input = el('input');
  input.type = 'file';
  input.accept = 'image/*';
  input.id = 'symFile';
  input.hidden = true;
  input.addEventListener('change', async () => {
    const f = input.files && input.files[0];
    input.value = '';
    if (!f) return;
    let src;
    try { src = await fileToDataURL(f); } catch (e) { symFailed(e); return; }
    await symMount(src);
  });
  document.body.append(input);
  symLabels();
  RELABEL.push(symLabels);
}

function symOpen() {
  if (!$id('symModal')) {
    const d = el('dialog', 'modal symModal');
    d.id = 'symModal';
    document.body.append(d);
    symRender();
    openModal(d);
    return;
  }
  symRender();
}

// The dialog is made afresh at each opening.
function symClose() {
  const d = $id('symModal');
  if (!d) return;
  closeModal(d);
  d.remove();
}

function symField(label, control) {
  const box = el('label', 'symRow');
  box.append(el('span', null, label), control);
  return box;
}

function symSelect(id, options, value, onChange) {
  const s = el('select');
  s.id = id;
  for (const [v, text] of options) {
    const o = el('option', null, text);
    o.value = String(v);
    s.append(o);
  }
  s.value = String(value);
  s.addEventListener('change', () => onChange(s.value));
  return s;
}

function symButton(id, cls, text, run) {
  const b = dialogButton(text, cls.includes('primary'), run);
  b.id = id;
  return b;
}

function symCostLine() {
  return LG('Coût sur ton compte fal.ai : ' + symCost(SYM.n) + '. Avec ta propre image : gratuit.',
    'Cost on your fal.ai account: ' + symCost(SYM.n) + '. With your own image: free.');
}

function symControls() {
  const label = (e) => LG(e.fr, e.en);
  const grid = el('div', 'symGrid');
  const cell = el('input');
  Object.assign(cell, { id: 'symCell', type: 'number', min: 64, max: 1024, step: 1, value: SYM.cell });
  cell.addEventListener('change', () => { SYM.cell = symCellValue(cell.value); cell.value = SYM.cell; });
  grid.append(
    el('span', null, LG('Symbole', 'Symbol')), symSelect('symType', SYM_TYPES.map((t) => [t.id, label(t)]), SYM.type, (v) => { SYM.type = v; }),
    el('span', null, 'Style'), symSelect('symStyle', SYM_STYLES.map((s) => [s.id, label(s)]), SYM.style, (v) => { SYM.style = v; }),
    el('span', null, 'Versions'), symSelect('symN', [1, 4].map((n) => [n, n + ' (' + symCost(n) + ')']), SYM.n, (v) => { SYM.n = Number(v); symRender(); }),
    el('span', null, LG('Taille de la case (px)', 'Cell size (px)')), cell);
  const desc = el('input');
  Object.assign(desc, { id: 'symDesc', type: 'text', placeholder: 'golden sparkles, pirate theme', value: SYM.desc });
  desc.addEventListener('input', () => { SYM.desc = desc.value; });
  return [grid, symField(LG('Détails (facultatif, en anglais de préférence)', 'Details (optional, in English preferably)'), desc)];
}

function symPickGrid() {
  const grid = el('div', 'symPick');
  grid.id = 'symPick';
  for (const src of SYM.pick) {
    const img = el('img');
    img.src = src;
    img.title = LG('Utiliser ce symbole', 'Use this symbol');
    img.addEventListener('click', () => symMount(src));
    grid.append(img);
  }
  return grid;
}

function symRender() {
  const overlay = $id('symModal');
  if (!overlay) return;
  const box = el('div', 'card symBox');
  const info = el('div', null, symCostLine());
  info.id = 'symInfo';
  const go = symButton('symGo', 'btn primary', '🎨 ' + LG('Dessiner', 'Draw'), symDraw);
  go.disabled = SYM.busy;
  const buttons = el('div', 'symBtns');
  const close = symButton('symClose', 'btn', LG('Fermer', 'Close'), symClose);
  close.dataset.dismiss = '';
  buttons.append(close,
    symButton('symFileB', 'btn', '📂 ' + LG('Utiliser mon image', 'Use my image'), () => $id('symFile').click()), go);
  box.append(el('div', 'symTitle', '🎰 ' + LG('Symboles de slot', 'Slot symbols')),
    el('div', null, LG("Choisis un symbole : l'IA le dessine (ou importe ton image), puis Tarnwick le monte et crée toutes ses animations de slot : repos, atterrissage, gain avec reflet brillant, gros gain, anticipation, apparition, disparition. Ça remplace la scène actuelle (Ctrl+Z pour revenir).",
      'Pick a symbol: the AI draws it (or import your image), then Tarnwick assembles it and creates all its slot animations: idle, landing, win with a shiny glint, big win, anticipation, appear, disappear. It replaces the current scene (Ctrl+Z to go back).')),
    ...symControls(), info, buttons, symPickGrid());
  // Drawn again on each change: the focused control keeps the focus.
  const focused = document.activeElement && overlay.contains(document.activeElement) ? document.activeElement.id : '';
  overlay.replaceChildren(box);
  if (focused && $id(focused)) $id(focused).focus();
}

// The dialog afresh, its info line saying text (nothing when it is closed).
function symSay(text) {
  symRender();
  const info = $id('symInfo');
  if (info) info.textContent = text;
}

function symAskDraw(t) {
  const n = SYM.n, cost = symCost(n);
  return askUser(
    LG("L'IA va dessiner " + n + ' version(s) du symbole « ' + t.fr + ' ».\nCoût estimé : ' + cost + ' sur ton compte fal.ai.',
      'The AI will draw ' + n + ' version(s) of the "' + t.en + '" symbol.\nEstimated cost: ' + cost + ' on your fal.ai account.'),
    [{ value: false, label: LG('Annuler', 'Cancel') }, { value: true, label: LG('Dessiner', 'Draw') }],
    '🎰 ' + LG('Dessiner le symbole', 'Draw the symbol'));
}

async function symDraw() {
  if (!FALKEY) return toast(T("Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »)."));
  const t = symType(SYM.type);
  if (t.id === 'libre' && !SYM.desc.trim()) return toast(LG("Décris d'abord ton symbole dans « Détails ».", 'Describe your symbol in "Details" first.'));
  if (!(await symAskDraw(t))) return;
  SYM.busy = true;
  SYM.pick = [];
  symSay(LG("L'IA dessine… (≈ 20 s à 1 min)", 'The AI is drawing… (≈ 20 s to 1 min)'));
  try {
    const r = await localApi('/api/perso/dessins', { prompt: symPrompt(), n: SYM.n, aspect: '1:1' });
    SYM.pick = r && Array.isArray(r.images) ? r.images.filter(isImageDataURL) : [];
    const folder = await saveDrawings(SYM.pick, 'symbole-' + t.id);
    SYM.busy = false;
    symSay(LG('Clique sur le symbole que tu préfères.', 'Click the symbol you like best.') +
      (folder ? LG(' Enregistré dans : ', ' Saved in: ') + folder : ''));
  } catch (e) {
    SYM.busy = false;
    symSay(errMsg(e));
  }
}

// decAsk: a yes/no question over the whole window, answered once.
'use strict';

// A plain button that runs onClick.
function decButton(cls, text, onClick) {
  const b = el('button', cls, text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

// A click outside the panel does nothing: the question must be answered.
function decAsk(title, text, yes, no) {
  return new Promise((resolve) => {
    const overlay = el('div', 'decModal');
    const answer = (v) => { overlay.remove(); resolve(v); };
    const bYes = decButton('btn primary', yes, () => answer(true));
    const row = el('div', 'decBtns');
    row.append(decButton('btn', no, () => answer(false)), bYes);
    const box = el('div', 'decBox');
    box.append(el('div', 'decTitle', title), el('div', 'decText', text), row);
    overlay.append(box);
    document.body.append(overlay);
    bYes.focus();
  });
}

// The hand button: a piece with a fist variant switches between hand and fist.
'use strict';

var fistLbl = null;  // the button's label, set again only when it changes

function fistState() {
  const s = S.slots.find((x) => Object.keys(x.atts || {}).some((n) => FIST_RE.test(n)));
  if (!s) return null;
  const names = Object.keys(s.atts);
  const now = V.mode === 'anim' ? sampleAtt(curAnim(), s, V.time) : s.attachment;
  return {
    s, closed: now != null && FIST_RE.test(now),
    open: names.find((n) => !FIST_RE.test(n)), fist: names.find((n) => FIST_RE.test(n)),
  };
}

function updFistBtn() {
  const b = $id('bFist');
  if (!b) return;
  const st = fistState();
  b.hidden = !st;
  if (!st) return;
  const label = st.closed ? LG('✋ Ouvrir la main', '✋ Open the hand') : LG('✊ Fermer la main', '✊ Close the hand');
  if (label !== fistLbl) { b.textContent = label; fistLbl = label; }
  const tip = V.mode === 'anim'
    ? LG('Change la main au temps choisi sur la ligne du temps', 'Changes the hand at the chosen time on the timeline')
    : LG('Montre la main ouverte ou le poing', 'Shows the open hand or the fist');
  if (b.title !== tip) b.title = tip;
}

COMMANDS.toggleFist = {
  buttons: ['bFist'],
  undo: true, refresh: 'all',
  can: () => { const st = fistState(); return !!(st && st.open); },
  run: () => {
    const st = fistState();
    const name = st.closed ? st.open : st.fist;
    if (V.mode !== 'anim') { st.s.attachment = name; return; }
    const A = curAnim();
    setKey(A.slots[st.s.id] || (A.slots[st.s.id] = []), V.time, { name }, 'stepped');
    const t = V.time.toFixed(2);
    toast(st.closed ? LG('Main ouverte à ' + t + ' s.', 'Hand opened at ' + t + ' s.') : LG('Poing fermé à ' + t + ' s.', 'Fist closed at ' + t + ' s.'));
  },
};

function toggleFist() { return runCommand('toggleFist'); }

// The shown hand follows the playhead.
AFTER_FRAME.push(updFistBtn);

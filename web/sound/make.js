// Sound effects, music and the slot pack made through the engine, and the
// listen-and-improve loop over versions.
'use strict';

function withStyle(p) {
  const s = $('style').value.trim();
  if (!s || p.toLowerCase().includes(s.toLowerCase())) return p;
  return p.replace(/[.\s]+$/, '') + '. Style: ' + s;
}

function onChips(id) { return [...$(id).querySelectorAll('.chip.on')].map((c) => c.dataset.w); }

function musPrompt() {
  let p = $('musPrompt').value.trim() || 'instrumental slot game music';
  const moods = onChips('mood');
  const inst = onChips('inst');
  if (moods.length) p += ', ' + moods.join(', ') + ' mood';
  if (inst.length) p += ', featuring ' + inst.join(', ');
  p += ', ' + (Number($('musBpm').value) || 110) + ' BPM, instrumental, no vocals';
  if ($('musLoop').checked) p += ', seamless loop, the ending flows back into the beginning';
  return withStyle(p);
}

function costSfx(d) { return 0.002 * (d || 3); }
function costEleven(s) { return 0.6 * Math.ceil(s / 60); }
function costStable() { return 0.2; }
// Written as the editor writes its costs: "0,15 $" in French, "$0.15" in English.
function money(v) {
  const n = v.toFixed(v < 0.1 ? 3 : 2);
  return LG('≈ ' + n.replace('.', ',') + ' $', '≈ $' + n);
}

function updCost() {
  const d = Number($('sfxDur').value) || 0;
  $('sfxCost').textContent = money(costSfx(d)) + (d ? '' : ' (auto ≈ 3 s)');
  const s = Number($('musDur').value) || 30;
  $('musCost').textContent = money($('musEngine').value === 'stable' ? costStable() : costEleven(s));
  const sum = PACK.filter((p, i) => $('pk' + i).checked)
    .reduce((a, p) => a + (p.kind === 'musique' ? costEleven(p.dur) : costSfx(p.dur)), 0);
  $('packCost').textContent = money(sum) + ($('packListen').checked ? ' + ' + T('écoute') + ' ' + money(0.01) : '');
}

// ---- making sounds

function createSfx(o) {
  return api('/api/son/sfx', {
    prompt: withStyle(o.prompt),
    duration: o.dur || null,
    loop: !!o.loop,
    influence: o.inf == null ? null : o.inf,
    name: o.name || null,
  });
}

function createMus(o) {
  return api('/api/son/music', {
    prompt: o.rawPrompt ? o.prompt : withStyle(o.prompt),
    seconds: o.dur || 45,
    engine: o.engine || 'eleven',
    loop: !!o.loop,
    name: o.name || null,
  });
}

function busy(btn, on) {
  btn.disabled = on;
  btn.classList.toggle('busy', on);
}

// Runs a button's action with the button busy; a failure becomes the notice.
async function withBusy(btn, action) {
  busy(btn, true);
  try { await action(); } catch (e) { toast(errText(e)); } finally { busy(btn, false); }
}

async function made(item) {
  toast('✓ ' + item.file);
  await loadLib();
}

function onSfx() {
  const prompt = $('sfxPrompt').value.trim();
  if (!prompt) { toast(T('Écris une description.')); return; }
  withBusy($('bSfx'), async () => made(await createSfx({
    prompt,
    dur: Number($('sfxDur').value) || null,
    loop: $('sfxLoop').checked,
    inf: Number($('sfxInf').value),
    name: $('sfxName').value.trim(),
  })));
}

function onMusic() {
  withBusy($('bMus'), async () => made(await createMus({
    prompt: musPrompt(),
    rawPrompt: true,
    dur: Number($('musDur').value) || 45,
    engine: $('musEngine').value,
    loop: $('musLoop').checked,
    name: $('musName').value.trim(),
  })));
}

function plog(m) {
  const log = $('packLog');
  log.textContent += m + '\n';
  log.scrollTop = log.scrollHeight;
}

function scoreText(item) {
  const sc = item.avis && item.avis.score;
  return sc == null ? '?' : sc + '/10';
}

async function packEntry(p) {
  const o = { prompt: p.prompt, dur: p.dur, loop: p.loop, name: p.name };
  const item = await (p.kind === 'musique' ? createMus(o) : createSfx(o));
  plog('✓ ' + item.file);
  if ($('packListen').checked) {
    const best = await perfect(item, plog);
    plog('  → ' + best.file + colon() + scoreText(best));
  }
  await loadLib();
}

async function runPack() {
  const chosen = PACK.filter((p, i) => $('pk' + i).checked);
  if (!chosen.length) return;
  packStop = false;
  busy($('bPack'), true);
  $('bPackStop').hidden = false;
  $('packLog').textContent = '';
  for (const p of chosen) {
    if (packStop) { plog(LG('■ arrêté', '■ stopped')); break; }
    plog('… ' + LG(p.fr, p.en));
    try { await packEntry(p); } catch (e) { plog('✗ ' + LG(p.fr, p.en) + colon() + errText(e)); }
  }
  busy($('bPack'), false);
  $('bPackStop').hidden = true;
  await loadLib();
}

// ---- versions and the listen-and-improve loop

function baseName(n) { return String(n).replace(/_v\d+$/, ''); }

function nextVersion(n) {
  const b = baseName(n);
  const taken = new Set(ITEMS.map((it) => it.name));
  let k = 2;
  while (taken.has(b + '_v' + k)) k++;
  return b + '_v' + k;
}

function regen(item, prompt) {
  const o = { prompt, dur: item.duration, loop: item.loop, name: nextVersion(item.name) };
  return item.kind === 'musique' ? createMus({ ...o, engine: item.engine }) : createSfx(o);
}

function scoreOf(item) { return (item.avis && item.avis.score) || 0; }

async function perfect(item, log) {
  let cur = item;
  let best = null;
  for (let i = 0; i <= MAX; i++) {
    cur.avis = (await api('/api/son/ecouter', { file: cur.file })).avis;
    const sc = scoreOf(cur);
    log('  ' + cur.file + ' → ' + (cur.avis && cur.avis.score != null ? cur.avis.score : '?') + '/10');
    if (!best || sc > scoreOf(best)) best = cur;
    if (sc >= TARGET || i === MAX) break;
    cur = await regen(cur, (cur.avis && cur.avis.better_prompt) || cur.prompt);
    await loadLib();
  }
  return best;
}

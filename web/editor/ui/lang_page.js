// Language layer, the page side: a walk over the page and an observer that
// translate what the code adds while English is on, and the switch.
'use strict';

const TATTR = ['title', 'placeholder', 'aria-label'];
var i18nObs = null;

// What each text looked like before it was translated: switching back gives the
// very French it had (two French texts share "Normal" and "Export"; patterns have no reverse).
const trMemo = new WeakMap();

function trValue(node, slot, value, f) {
  let memo = trMemo.get(node);
  const before = memo && memo.get(slot);
  if (before && before[1] === value) return f === TB ? before[0] : value;
  const out = f(value);
  if (f === T) {
    if (!memo) trMemo.set(node, (memo = new Map()));
    memo.set(slot, [value, out]);
  }
  return out;
}

// Names the user gave sit under translate="no" and are never translated.
function keptAsTyped(el) { return !!(el && el.closest && el.closest('[translate="no"]')); }

// Whether a name sits under translate="no" is asked once, at the walk's root:
// the walk itself stops at such an element.
function trNode(node, f) {
  if (keptAsTyped(node.nodeType === 3 ? node.parentElement : node)) return;
  trWalk(node, f);
}

function trWalk(node, f) {
  if (node.nodeType === 3) {
    // Blanks between tags, most of the page's text nodes, read the same in both languages.
    if (!node.nodeValue.trim()) return;
    const p = node.parentElement;
    if (p && (p.tagName === 'SCRIPT' || p.tagName === 'STYLE' || p.tagName === 'TEXTAREA')) return;
    const out = trValue(node, '', node.nodeValue, f);
    if (out !== node.nodeValue) node.nodeValue = out;
    return;
  }
  if (node.nodeType !== 1 || node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return;
  if (node.getAttribute('translate') === 'no') return;
  for (const a of TATTR) {
    const v = node.getAttribute(a);
    if (!v) continue;
    const out = trValue(node, a, v, f);
    if (out !== v) node.setAttribute(a, out);
  }
  for (let c = node.firstChild; c; c = c.nextSibling) trWalk(c, f);
}

function onMutations(records) {
  if (I18N.lang !== 'en') return;
  for (const r of records) {
    if (r.type === 'childList') r.addedNodes.forEach((n) => trNode(n, T));
    else trNode(r.target, T);
  }
}

function i18nObserve(root) {
  if (!i18nObs) i18nObs = new MutationObserver(onMutations);
  i18nObs.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: TATTR });
}

// The page's own texts and the labels areas keep; what is built from pieces
// follows only when made again.
function applyLang(l) {
  I18N.lang = l;
  document.documentElement.lang = l;
  lsSet('tw_lang', l);
  document.querySelectorAll('#langSeg [data-l]').forEach((b) => b.classList.toggle('on', b.dataset.l === l));
  trNode(document.body, l === 'en' ? T : TB);
  runHooks(RELABEL);
}

function setLang(l) {
  argCheck(l === 'fr' || l === 'en', 'setLang', '« fr » ou « en » attendu', '"fr" or "en" expected');
  applyLang(l);
  setTool(V.tool);
  refreshAll();
}

// The stored choice, else the system's language. Start-up builds the panels
// after it, so they are made once, in that language.
function startLang() {
  if (chosenLang() === 'en') applyLang('en');
}

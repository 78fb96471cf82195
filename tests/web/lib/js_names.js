// Names in a classic script, read without a parser: the identifiers it uses
// (outside comments, strings and regular expressions, not after a dot), the
// names it declares anywhere, and its top-level declarations.
'use strict';

const ID = /[A-Za-z_$][\w$]*/y;
const KEYWORDS_BEFORE_REGEX = new Set(['return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw', 'instanceof', 'yield', 'await']);

// Code with comments, strings and regex bodies blanked out (template
// expressions are kept as code).
function codeOnly(src) {
  let out = '';
  let i = 0;
  let prev = '';   // last significant token, to tell a regex from a division
  const depth = [];   // brace depth at each open template expression
  let braces = 0;
  while (i < src.length) {
    const c = src[i], d = src[i + 1];
    if (c === '/' && d === '/') { while (i < src.length && src[i] !== '\n') i++; continue; }
    if (c === '/' && d === '*') { const e = src.indexOf('*/', i + 2); i = e < 0 ? src.length : e + 2; out += ' '; continue; }
    if (c === '"' || c === "'") { i = skipString(src, i, c); out += '""'; prev = '"'; continue; }
    if (c === '`' || (c === '}' && depth.length && depth[depth.length - 1] === braces)) {
      if (c === '}') depth.pop();
      i = skipTemplate(src, i + 1, depth, braces);
      out += '""'; prev = '"';
      continue;
    }
    if (c === '/' && regexCanStart(prev)) { i = skipRegex(src, i); out += '""'; prev = '"'; continue; }
    if (c === '{') braces++;
    if (c === '}') braces--;
    ID.lastIndex = i;
    const m = ID.exec(src);
    if (m) { out += m[0]; prev = m[0]; i += m[0].length; continue; }
    if (!/\s/.test(c)) prev = c;
    out += c;
    i++;
  }
  return out;
}

function skipString(src, i, q) {
  for (i++; i < src.length && src[i] !== q; i++) if (src[i] === '\\') i++;
  return i + 1;
}

// From inside a template to its end, or into an expression (pushed on depth).
function skipTemplate(src, i, depth, braces) {
  for (; i < src.length; i++) {
    if (src[i] === '\\') { i++; continue; }
    if (src[i] === '`') return i + 1;
    if (src[i] === '$' && src[i + 1] === '{') { depth.push(braces); return i + 2; }
  }
  return i;
}

function regexCanStart(prev) {
  if (!prev) return true;
  if (/^[A-Za-z_$]/.test(prev)) return KEYWORDS_BEFORE_REGEX.has(prev);
  return !/^[\w$)\]"]$/.test(prev);
}

function skipRegex(src, i) {
  let cls = false;
  for (i++; i < src.length; i++) {
    const c = src[i];
    if (c === '\\') { i++; continue; }
    if (c === '[') cls = true;
    else if (c === ']') cls = false;
    else if (c === '/' && !cls) break;
    else if (c === '\n') return i;
  }
  for (i++; /[a-z]/.test(src[i] || ''); i++);
  return i;
}

// Identifiers used, not counting property names after a dot or before a colon
// in an object literal.
function identifiers(src) {
  const code = codeOnly(src);
  const out = [];
  for (const m of code.matchAll(/(\.\s*)?([A-Za-z_$][\w$]*)/g)) {
    if (m[1]) continue;
    const after = code.slice(m.index + m[0].length).match(/^\s*(\S)(\S)?/);
    const before = code.slice(0, m.index).match(/(\S)\s*$/);
    if (after && after[1] === ':' && before && (before[1] === '{' || before[1] === ',')) continue;
    out.push(m[2]);
  }
  return out;
}

// Names a script declares for itself anywhere: variables, functions, classes,
// parameters and destructured names (a local that shadows a global is not a use).
function localNames(src) {
  const code = codeOnly(src);
  const names = new Set();
  const addAll = (text) => { for (const m of text.matchAll(/([A-Za-z_$][\w$]*)\s*(?=[,=)}\]:]|$)/g)) names.add(m[1]); };
  for (const m of code.matchAll(/\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)/g)) names.add(m[1]);
  // further declarators: const a = 1, b = 2
  for (const m of code.matchAll(/,\s*([A-Za-z_$][\w$]*)\s*=(?![=>])/g)) names.add(m[1]);
  for (const m of code.matchAll(/\b(?:const|let|var)\s*([[{][^=;]*[\]}])\s*=/g)) addAll(m[1]);
  for (const m of code.matchAll(/\b(?:function\*?|class)\s+([A-Za-z_$][\w$]*)/g)) names.add(m[1]);
  for (const m of code.matchAll(/\bfunction\*?\s*[A-Za-z_$]?[\w$]*\s*\(([^)]*)\)/g)) addAll(m[1]);
  for (const m of code.matchAll(/\(([^()]*)\)\s*=>/g)) addAll(m[1]);
  for (const m of code.matchAll(/([A-Za-z_$][\w$]*)\s*=>/g)) names.add(m[1]);
  for (const m of code.matchAll(/\bcatch\s*\(\s*([A-Za-z_$][\w$]*)/g)) names.add(m[1]);
  return names;
}

// Declarations at the start of a line: what a classic script adds to the page's scope.
function topLevelNames(src) {
  const names = [];
  for (const m of src.matchAll(/^(?:async\s+)?(?:var|let|const|function\*?|class)\s+([A-Za-z_$][\w$]*)(.*)$/gm)) {
    names.push(m[1]);
    // more declarators on the same line: var A = 1, B = 2;
    if (/^\s*=[^;]*;\s*$/.test(m[2]) && !/[({[]/.test(m[2])) {
      for (const more of m[2].matchAll(/,\s*([A-Za-z_$][\w$]*)\s*=/g)) names.push(more[1]);
    }
  }
  return names;
}

module.exports = { identifiers, localNames, topLevelNames, codeOnly };

// Names in a classic script, read without a parser: the identifiers it uses
// (outside comments, strings and regular expressions, not after a dot), those
// used outside the scope of its own declarations, and its top-level declarations.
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

// Identifiers used with their place in the code, not counting property names
// after a dot or before a colon in an object literal.
function uses(code) {
  const out = [];
  for (const m of code.matchAll(/(\.\s*)?([A-Za-z_$][\w$]*)/g)) {
    if (m[1]) continue;
    const after = code.slice(m.index + m[0].length).match(/^\s*(\S)(\S)?/);
    const before = code.slice(0, m.index).match(/(\S)\s*$/);
    if (after && after[1] === ':' && before && (before[1] === '{' || before[1] === ',')) continue;
    out.push({ name: m[2], at: m.index });
  }
  return out;
}

// The names after the first of one `let`/`var` statement, with or without a
// value: `let a, b = 1, c;` gives b and c.
function laterDeclarators(code, from) {
  const out = [];
  let depth = 0;
  for (let i = from; i < code.length; i++) {
    const c = code[i];
    if (c === '(' || c === '[' || c === '{') depth++;
    else if (c === ')' || c === ']' || c === '}') { if (--depth < 0) break; }
    else if (depth === 0 && c === ';') break;
    else if (depth === 0 && c === ',') {
      const m = /\s*([A-Za-z_$][\w$]*)/y;
      m.lastIndex = i + 1;
      const found = m.exec(code);
      if (found) out.push(found[1]);
    }
  }
  return out;
}

// Names a script declares for itself, each with a place its scope is found
// from: variables, functions, classes, parameters and destructured names.
function declarations(code) {
  const out = [];
  const addAll = (text, at) => { for (const m of text.matchAll(/([A-Za-z_$][\w$]*)\s*(?=[,=)}\]:]|$)/g)) out.push({ name: m[1], at }); };
  const inParens = (m) => m.index + m[0].indexOf('(') + 1;
  for (const m of code.matchAll(/\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)/g)) out.push({ name: m[1], at: m.index });
  // further declarators: const a = 1, b = 2 (and parameters with a default)
  for (const m of code.matchAll(/,\s*([A-Za-z_$][\w$]*)\s*=(?![=>])/g)) out.push({ name: m[1], at: m.index + 1 });
  for (const m of code.matchAll(/\b(?:let|var)\s+/g)) {
    for (const name of laterDeclarators(code, m.index + m[0].length)) out.push({ name, at: m.index });
  }
  for (const m of code.matchAll(/\b(?:const|let|var)\s*([[{][^=;]*[\]}])\s*=/g)) addAll(m[1], m.index);
  for (const m of code.matchAll(/\b(?:function\*?|class)\s+([A-Za-z_$][\w$]*)/g)) out.push({ name: m[1], at: m.index });
  for (const m of code.matchAll(/\bfunction\*?\s*[A-Za-z_$]?[\w$]*\s*\(([^)]*)\)/g)) addAll(m[1], inParens(m));
  for (const m of code.matchAll(/\(([^()]*)\)\s*=>/g)) addAll(m[1], m.index + 1);
  for (const m of code.matchAll(/([A-Za-z_$][\w$]*)\s*=>/g)) out.push({ name: m[1], at: m.index });
  for (const m of code.matchAll(/\bcatch\s*\(\s*([A-Za-z_$][\w$]*)/g)) out.push({ name: m[1], at: inParens(m) });
  return out;
}

// Every bracket pair of the code, {open, close, c}.
function groups(code) {
  const out = [];
  const stack = [];
  for (let i = 0; i < code.length; i++) {
    const c = code[i];
    if (c === '{' || c === '(' || c === '[') stack.push({ open: i, c });
    else if (c === '}' || c === ')' || c === ']') {
      const g = stack.pop();
      if (g) out.push({ open: g.open, close: i, c: g.c });
    }
  }
  return out;
}

// The span a declaration found at `at` covers: its block; from a head in
// parentheses (parameters, for, catch) the block that follows it, else the
// group around the head (an arrow's expression body).
function scopeOf(code, all, at) {
  const around = (p) => all.filter((g) => g.open < p && p < g.close).reduce((a, g) => (!a || g.open > a.open ? g : a), null);
  const g = around(at);
  if (!g) return [0, code.length];
  if (g.c === '{') return [g.open, g.close];
  const next = /\s*(?:=>\s*)?\{/y;
  next.lastIndex = g.close + 1;
  if (next.test(code)) {
    const body = all.find((b) => b.open === next.lastIndex - 1);
    if (body) return [g.open, body.close];
  }
  const up = around(g.open);
  return up ? [up.open, up.close] : [0, code.length];
}

// Names a script uses somewhere no declaration of its own covers: a local
// that shadows a global is not a use, but only where it is in scope.
function freeUses(code) {
  const all = groups(code);
  const scopes = new Map();
  for (const d of declarations(code)) {
    if (!scopes.has(d.name)) scopes.set(d.name, []);
    scopes.get(d.name).push(scopeOf(code, all, d.at));
  }
  const covered = (u) => (scopes.get(u.name) || []).some(([a, b]) => a <= u.at && u.at <= b);
  return uses(code).filter((u) => !covered(u));
}

function freeNames(src) {
  return new Set(freeUses(codeOnly(src)).map((u) => u.name));
}

// An assignment to the name just before or after: `x = `, `x += `, `x++`, `--x`.
const WRITE_AFTER = /^\s*(?:(?:[-+*/%&|^]|\*\*|<<|>>>?|&&|\|\||\?\?)?=(?![=>])|\+\+|--)/;
const WRITE_BEFORE = /(?:\+\+|--)\s*$/;

// Free names the script assigns: globals it writes, its own or another file's.
function freeWrites(src) {
  const code = codeOnly(src);
  const writes = (u) => WRITE_AFTER.test(code.slice(u.at + u.name.length)) || WRITE_BEFORE.test(code.slice(Math.max(0, u.at - 4), u.at));
  return new Set(freeUses(code).filter(writes).map((u) => u.name));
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

module.exports = { freeNames, freeWrites, topLevelNames, codeOnly };

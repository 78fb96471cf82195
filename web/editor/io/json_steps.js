// JSON.stringify(v) written a piece at a time, yielding between pieces (runSteps,
// runStepsInTurns): a skeleton of a million keys takes the page about a second at once.
// Lists of flat records go out in slices of about JSON_SLICE values; other records are
// walked member by member.
'use strict';

var JSON_SLICE = 20000;
// Characters of text gathered before they are turned into bytes.
var JSON_BYTES_PIECE = 1 << 22;

function jsonSkipped(v) {
  return v === undefined || typeof v === 'function' || typeof v === 'symbol';
}

// The values of a record of leaves and lists of leaves, or -1 when it holds more.
function flatWeight(v) {
  if (isPlainLeaf(v)) return 1;
  let n = 0;
  for (const k in v) {
    const x = v[k];
    if (isPlainLeaf(x)) n++;
    else if (Array.isArray(x) && x.every(isPlainLeaf)) n += x.length;
    else return -1;
  }
  return n;
}

// A list of flat records: JSON.stringify of slices, the brackets taken off.
function* flatListSteps(list, weights, sink) {
  sink('[');
  for (let i = 0; i < list.length;) {
    let j = i, w = 0;
    while (j < list.length && (j === i || w < JSON_SLICE)) w += weights[j++];
    sink((i ? ',' : '') + JSON.stringify(list.slice(i, j)).slice(1, -1));
    i = j;
    yield;
  }
  sink(']');
}

function* jsonSteps(v, sink) {
  if (isPlainLeaf(v)) return sink(JSON.stringify(v));
  if (Array.isArray(v)) {
    const weights = v.map(flatWeight);
    if (weights.every((w) => w >= 0)) return yield* flatListSteps(v, weights, sink);
    sink('[');
    for (let i = 0; i < v.length; i++) {
      if (i) sink(',');
      if (jsonSkipped(v[i])) sink('null');
      else yield* jsonSteps(v[i], sink);
    }
    return sink(']');
  }
  sink('{');
  let first = true;
  for (const k of Object.keys(v)) {
    if (jsonSkipped(v[k])) continue;
    sink((first ? '' : ',') + JSON.stringify(k) + ':');
    first = false;
    yield* jsonSteps(v[k], sink);
  }
  sink('}');
}

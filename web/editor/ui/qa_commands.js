// "Tout corriger": every fix of a report, one after the other, under one undo step.
'use strict';

async function qaFixAll(rep, filter) {
  rep = rep || QA.last;
  if (!rep) return 0;
  return runCommand('qaFixAll', { rep, filter, before: snapshot(), redo: redoS.slice() });
}

// before and redo: the document and the redo steps as they were, given back
// when no fix changed anything.
COMMANDS.qaFixAll = { undo: true, run: (job) => fixReport(job) };

async function fixReport({ rep, filter, before, redo }) {
  const seen = new Set(), capped = new Set();
  let n = 0;
  try {
    for (const it of rep.items || []) {
      const f = it && it.fix;
      if (!f || (filter && !filter(it))) continue;
      const id = qaFixId(f);
      if (seen.has(id)) continue;
      seen.add(id);
      // One cap per joint, even when the first attempt failed.
      if (f.type === 'rotule') {
        if (capped.has(f.bone)) continue;
        capped.add(f.bone);
      }
      try {
        if (await qaApplyFix(f)) n++;
      } catch (e) {
        console.warn(e);
      }
    }
  } finally {
    // Nothing done: no undo step for it, and the redo stays.
    if (!n && snapSame(snapshot(), before)) takeBackUndo(redo);
    refreshAll();
  }
  return n;
}

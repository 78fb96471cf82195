// The pan tool (H, the middle button or the held space bar): drags the view.
'use strict';

function panDrag(sx, sy) {
  return { kind: 'pan', sx, sy, px: V.panX, py: V.panY, free: true, view: true, move: panMove };
}

function panMove(d, w, mods, sx, sy) {
  V.panX = d.px + (sx - d.sx);
  V.panY = d.py + (sy - d.sy);
  req();
}

// A press on nothing clears the selection and pans.
function clearAndPan(sx, sy) {
  select(null);
  refreshPanels();
  return panDrag(sx, sy);
}

TOOLS.pan = {
  key: 'h', label: 'Main', hint: 'Glisse pour déplacer la vue. Molette pour zoomer.',
  press: (sx, sy) => panDrag(sx, sy),
};

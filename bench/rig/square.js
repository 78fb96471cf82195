// The rig benches' drawings: a fixture figure scaled onto a larger transparent square.
'use strict';
const F = require('../../tests/web/unit/rig_fixture.js');

// The figure centred on a transparent square of `side` px, its height 90 % of it.
function onSquare(fig, side) {
  const f = F.scaledFigure(fig, (0.9 * side) / fig.H);
  const sq = F.picture(side, side);
  const ox = Math.floor((side - f.W) / 2), oy = Math.floor((side - f.H) / 2);
  for (let y = 0; y < f.H; y++) sq.d.set(f.d.subarray(4 * y * f.W, 4 * (y + 1) * f.W), 4 * ((y + oy) * side + ox));
  const move = (map) => map && Object.fromEntries(Object.entries(map).map(([n, v]) => [n, [v[0] + ox, v[1] + oy]]));
  return { ...sq, pts: move(f.pts), armApart: move(f.armApart), props: f.props && f.props.map((p) => ({ name: p.name, poly: p.poly.map((v) => [v[0] + ox, v[1] + oy]) })) };
}

module.exports = { onSquare };

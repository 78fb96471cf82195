// A small character for the AI answer tests, and a page context with every
// editor layer loaded and nothing to draw: a pelvis, a torso, a head, a left
// arm in two bones and a tail in two, pieces as registry entries of given sizes.
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { bone, anim } = require('./pose_fixture.js');

const SCRIPTS = editorScripts(['core', 'io', 'render', 'ui', 'ai']);

function region(image, x = 0, y = 0, rotation = 0) {
  return { type: 'region', image, x, y, rotation, scaleX: 1, scaleY: 1 };
}
function piece(name, boneId, image, att, more = {}) {
  return { id: 's_' + name, name, bone: boneId, attachment: image, atts: { [image]: att || region(image) }, ...more };
}

// Bones point up from the pelvis at (0, 400); the arm hangs down from the shoulder.
function character() {
  return {
    bones: [
      bone('root', null),
      { ...bone('b_bassin', 'root', 0, 400, 90, 100), name: 'bassin' },
      { ...bone('b_torse', 'b_bassin', 100, 0, 0, 150), name: 'torse' },
      { ...bone('b_tete', 'b_torse', 150, 0, 0, 80), name: 'tete' },
      { ...bone('b_bras', 'b_torse', 140, 30, 180, 90), name: 'bras_g' },
      { ...bone('b_avant', 'b_bras', 90, 0, 0, 80), name: 'avant_bras_g' },
      { ...bone('b_queue1', 'b_bassin', 0, -20, 120, 60), name: 'queue1' },
      { ...bone('b_queue2', 'b_queue1', 60, 0, 10, 60), name: 'queue2' },
    ],
    slots: [
      piece('queue', 'b_queue1', 'p_queue', region('p_queue', 30, 0)),
      piece('torse', 'b_torse', 'p_torse', region('p_torse', 75, 0, -90)),
      piece('bras', 'b_bras', 'p_bras', region('p_bras', 45, 0, 90)),
      piece('tete', 'b_tete', 'p_tete', region('p_tete', 40, 0, -90)),
      piece('yeux', 'b_tete', 'yeux_ouverts', region('yeux_ouverts', 40, 10, -90)),
      piece('yeux_mi', 'b_tete', 'yeux_mi', region('yeux_mi', 40, 12, -90)),
    ],
    anims: [anim({ name: 'idle', duration: 2, bones: { b_tete: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 5 }] } } })],
    cons: [],
  };
}

const SIZES = { p_queue: [60, 20], p_torse: [80, 150], p_bras: [30, 90], p_tete: [70, 80], yeux_ouverts: [40, 12], yeux_mi: [40, 10] };

// The page context: refreshing and drawing do nothing; `calls` records the
// mesh operations the answers ask for.
function aiPage(state = character()) {
  const c = loadScripts(SCRIPTS);
  c.$('refreshAll = () => {}; refreshPanels = () => {}; req = () => {}; fit = () => {};');
  for (const [key, [w, h]] of Object.entries(SIZES)) c.$(`images[${JSON.stringify(key)}] = { w: ${w}, h: ${h}, img: {}, src: 'data:,' };`);
  c.$(`S = ${JSON.stringify(state)}; ensureModel();`);
  return c;
}

// World segment of a named bone in the setup pose, rounded.
function segment(c, name) {
  return plain(c.$(`(() => { const b = S.bones.find((x) => x.name === ${JSON.stringify(name)}); const P = computePose(false, 0);
    const g = boneWorldSegment(b, P); return [r2(g.x), r2(g.y), r2(g.tipX), r2(g.tipY)]; })()`));
}

module.exports = { aiPage, character, piece, region, segment, plain };

// The editor's worker: the same job functions as the page (WORKER_JOBS), with the
// scripts they need (every core/ script: none needs a DOM). Messages: { id, name,
// input, lang } in; { id, progress: [done, total] }, then { id, result } or { id,
// error: { message, fields } } out.
'use strict';

importScripts(
  '../vendor/fflate.js', '../common/lang.js', '../common/engine_sentences.js', '../common/service_errors.js', 'core/hooks.js', 'core/model.js', 'core/maths.js', 'core/snapshots.js', 'core/undo.js',
  'core/document.js', 'core/view.js', 'core/keys.js', 'core/samplers.js', 'core/tracks.js',
  'core/pose_tracks.js', 'core/pose.js', 'core/pose_order.js', 'core/pose_check.js', 'core/ik.js', 'core/transform.js', 'core/path.js',
  'core/physics.js', 'core/con_kinds.js', 'core/att_kinds.js', 'core/att_names.js', 'core/blend.js', 'core/mixes.js', 'core/images.js', 'core/scene.js',
  'core/skeleton.js', 'core/mesh.js', 'core/weights.js', 'core/cut.js', 'core/anim_bounds.js',
  'core/qa_rig.js', 'core/qa_cover.js', 'core/qa_image.js', 'core/qa_clean.js',
  'core/qa_report.js', 'core/qa_rig_checks.js', 'core/qa_anim.js', 'core/qa_fixes.js',
  'core/fill_pixels.js', 'core/gen_prompts.js', 'core/pixels.js', 'core/white_background.js',
  'core/symbol.js', 'core/symbol_anims.js', 'core/ai_rig_prompts.js', 'core/anim_prompts.js',
  'core/describe.js', 'core/prompt.js', 'core/pack.js', 'core/rig_joints.js',
  'core/rig_bones.js', 'core/rig_own.js', 'core/rig_sleeve.js', 'core/rig_near_arm.js',
  'core/rig_layers.js', 'core/rig_prompts.js', 'core/rig_mesh.js',
  'io/jobs.js', 'io/crc32.js', 'io/png_write.js', 'io/images.js', 'io/project_check.js', 'io/project.js', 'io/psd.js',
  'io/psd_pixels.js', 'io/psd_pictures.js',
  'io/cut_pieces.js', 'render/qa_verdicts.js', 'ai/rig_jobs.js',
);

// Own fields of an error (`psd`…) travel with its message.
function errorRecord(e) {
  const fields = {};
  for (const [k, v] of Object.entries(e || {})) if (v === null || typeof v !== 'object') fields[k] = v;
  return { message: String((e && e.message) || e), fields };
}

async function runMessage({ id, name, input, lang }) {
  I18N.lang = lang;
  const progress = (done, total) => postMessage({ id, progress: [done, total] });
  try {
    const job = WORKER_JOBS[name];
    if (!job) throw new Error('unknown job: ' + name);
    const { result, transfer } = await job.run(input, { progress });
    postMessage({ id, result }, transfer || []);
  } catch (e) {
    postMessage({ id, error: errorRecord(e) });
  }
}

// Without a 2D OffscreenCanvas here the jobs cannot draw: failing to start hands them to the page.
if (!new OffscreenCanvas(1, 1).getContext('2d')) throw new Error('no 2D OffscreenCanvas in workers');
onmessage = (e) => { runMessage(e.data); };
postMessage({ ready: true });

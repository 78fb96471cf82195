// The pages of an earlier commit, for benchmarks that measure the working
// tree's code against it in the same run, and the figures both print.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');

// `--base COMMIT` on the command line, else BENCH_BASE, else none.
function baseCommit(argv = process.argv) {
  const at = argv.indexOf('--base');
  return at >= 0 ? argv[at + 1] : process.env.BENCH_BASE || null;
}

// The commit's web/ folder, extracted once into a temporary folder; its path.
function baseWeb(commit) {
  const rev = execFileSync('git', ['rev-parse', '--short', commit + '^{commit}'], { cwd: ROOT, encoding: 'utf8' }).trim();
  const dir = path.join(os.tmpdir(), 'tarnwick-bench-' + rev);
  if (!fs.existsSync(path.join(dir, 'web', 'index.html'))) {
    fs.mkdirSync(dir, { recursive: true });
    const tar = execFileSync('git', ['archive', rev, 'web'], { cwd: ROOT, maxBuffer: 1 << 30 });
    execFileSync('tar', ['-x', '-C', dir], { input: tar });
  }
  return { rev, web: path.join(dir, 'web') };
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function loadLine() {
  return `load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;
}

module.exports = { baseCommit, baseWeb, quantile, loadLine, ROOT };

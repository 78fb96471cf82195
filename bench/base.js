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

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.png': 'image/png' };

// Every file of the base's web/ folder answered under /base/.
function baseRoutes(web) {
  const routes = {};
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, e.name);
      if (e.isDirectory()) { walk(file); continue; }
      const body = fs.readFileSync(file);
      routes['/base/' + path.relative(web, file).split(path.sep).join('/')] = (req, res) => {
        res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
        res.end(body);
      };
    }
  };
  walk(web);
  return routes;
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function loadLine() {
  return `load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;
}

module.exports = { baseCommit, baseWeb, baseRoutes, quantile, loadLine, ROOT };

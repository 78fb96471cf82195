// Starts the real loopback engine for page tests: a fresh data folder, its own
// session bus and keyring (stored keys never leak between tests), and a fake fal.ai.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..', '..');
const TARNWICK = path.join(ROOT, 'build', 'tarnwick');

// A stand-in for fal.ai that records every request and answers with `await reply(req)`
// ({status, body, type}: an object or array is sent as JSON, a text or Buffer as it
// stands); by default an empty JSON object. Its base ends with "/" like fal.ai's:
// the engine glues the model path straight onto it.
async function startFakeFal(reply = () => ({ status: 200, body: {} })) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { raw += c; });
    req.on('end', async () => {
      let body = null;
      try { body = JSON.parse(raw); } catch { /* kept raw */ }
      const entry = { method: req.method, url: req.url, headers: req.headers, body, raw };
      requests.push(entry);
      let r;
      try { r = await reply(entry); } catch (e) { r = { status: 599, body: `fake fal.ai: ${e.message}` }; }
      const asIs = typeof r.body === 'string' || Buffer.isBuffer(r.body);
      res.writeHead(r.status || 200, { 'Content-Type': r.type || 'application/json' });
      res.end(asIs ? r.body : JSON.stringify(r.body));
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  // Closing drops held replies too, so that a test that failed mid-hold still ends.
  const close = () => new Promise((ok) => { server.close(ok); server.closeAllConnections(); });
  return { base: `http://127.0.0.1:${server.address().port}/`, requests, close };
}

// The first line the server prints is its address.
async function startEngine({ falBase, anthropicBase, env = {} } = {}) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-e2e-'));
  const script = 'eval "$(printf tarnwick-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null;'
    + ' export GNOME_KEYRING_CONTROL; exec "$0" --serve --port 0';
  const childEnv = { ...process.env, XDG_DATA_HOME: data, HOME: data, ...env };
  for (const k of ['FAL_KEY', 'ANTHROPIC_API_KEY', 'DBUS_SESSION_BUS_ADDRESS', 'GNOME_KEYRING_CONTROL']) delete childEnv[k];
  childEnv.FAL_BASE = falBase || 'http://127.0.0.1:9';
  childEnv.ANTHROPIC_BASE = anthropicBase || 'http://127.0.0.1:9';
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', script, TARNWICK],
    { env: childEnv, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => { stderr += c; });
  const origin = await new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = /(https?:\/\/)?(127\.0\.0\.1|localhost):(\d+)/.exec(out);
      if (m) ok(`http://${m[2]}:${m[3]}`);
    });
    child.on('exit', (code) => fail(new Error(`engine ended (${code}): ${stderr}`)));
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((ok) => child.on('exit', ok));
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
    await ended;
    fs.rmSync(data, { recursive: true, force: true });
  };
  return { origin, data, stop };
}

module.exports = { startEngine, startFakeFal, TARNWICK };

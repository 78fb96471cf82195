// A stand-in for the Anthropic Messages API on loopback: records each request
// (headers, model, the prompt text and the attached pictures) and answers from
// a script, one entry per request: a text, or a function giving one (a promise
// holds the reply until it settles).
'use strict';
const http = require('node:http');

function messageReply(text) {
  return {
    id: 'msg_fake', type: 'message', role: 'assistant', model: 'fake',
    content: [{ type: 'text', text }], stop_reason: 'end_turn',
    usage: { input_tokens: 10, output_tokens: 10 },
  };
}

// What a request carried, read from the Messages body.
function readRequest(req, body) {
  const content = (body && body.messages && body.messages[0] && body.messages[0].content) || [];
  return {
    url: req.url,
    key: req.headers['x-api-key'],
    model: body && body.model,
    prompt: content.filter((b) => b.type === 'text').map((b) => b.text).join(''),
    images: content.filter((b) => b.type === 'image').map((b) => b.source),
  };
}

async function startFakeAnthropic() {
  const requests = [], script = [];
  const server = http.createServer((req, res) => {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { raw += c; });
    req.on('end', async () => {
      let body = null;
      try { body = JSON.parse(raw); } catch { /* recorded as empty */ }
      const entry = readRequest(req, body);
      requests.push(entry);
      const next = script.shift();
      let text;
      try {
        text = typeof next === 'function' ? await next(entry) : next;
      } catch { /* a dropped hold */ }
      if (typeof text !== 'string') {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ type: 'error', error: { type: 'api_error', message: 'no scripted answer' } }));
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(messageReply(text)));
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const close = () => new Promise((ok) => { server.close(ok); server.closeAllConnections(); });
  return { base: `http://127.0.0.1:${server.address().port}`, requests, script, close };
}

// A reply held until release(text); started() once the request came in.
function heldReply() {
  let release = null;
  const reply = () => new Promise((ok) => { release = ok; });
  return { reply, release: (text) => release(text), started: () => release !== null };
}

module.exports = { startFakeAnthropic, heldReply };

// A stand-in for the Anthropic Messages API on loopback: records each request
// (headers, model, the prompt text and the attached pictures) and answers from
// a script, one entry per request: a text, or a function giving one (a promise
// holds the reply until it settles), or a whole reply {status, body, type}.
'use strict';
const { startFakeFal } = require('./engine.js');

function messageReply(text) {
  return {
    id: 'msg_fake', type: 'message', role: 'assistant', model: 'fake',
    content: [{ type: 'text', text }], stop_reason: 'end_turn',
    usage: { input_tokens: 10, output_tokens: 10 },
  };
}

// What a request carried, read from the Messages body.
function readRequest({ url, headers, body }) {
  const content = (body && body.messages && body.messages[0] && body.messages[0].content) || [];
  return {
    url,
    key: headers['x-api-key'],
    model: body && body.model,
    prompt: content.filter((b) => b.type === 'text').map((b) => b.text).join(''),
    images: content.filter((b) => b.type === 'image').map((b) => b.source),
  };
}

// The recording server of the fal.ai stand-in, answering as the Messages API does.
async function startFakeAnthropic() {
  const requests = [], script = [];
  const server = await startFakeFal(async (entry) => {
    const r = readRequest(entry);
    requests.push(r);
    const next = script.shift();
    // A whole reply ({status, body, type}) stands for a failing service.
    if (next && typeof next === 'object' && next.status) return next;
    const text = typeof next === 'function' ? await next(r) : next;
    if (typeof text !== 'string') return { status: 500, body: { type: 'error', error: { type: 'api_error', message: 'no scripted answer' } } };
    return { status: 200, body: messageReply(text) };
  });
  return { base: server.base.replace(/\/$/, ''), requests, script, close: server.close };
}

// A reply held until release(text); started() once the request came in.
function heldReply() {
  let release = null;
  const reply = () => new Promise((ok) => { release = ok; });
  return { reply, release: (text) => release(text), started: () => release !== null };
}

module.exports = { startFakeAnthropic, heldReply };

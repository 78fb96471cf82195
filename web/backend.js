// Engine access for both pages: through the desktop host's command bridge when the
// window injected it, else over HTTP to the page's own origin (the loopback server).
// Loaded in the head, before any page script; only the three TW_* names are public.
(function (root) {
  'use strict';
  // Injected by the desktop host before any page script runs (same name on its side).
  var bridge = root.tarnwickHost;
  var desktop = !!bridge && typeof bridge.invoke === 'function';

  // Bridge rejections arrive as plain texts; anything else is reduced to its message.
  function bridgeError(e) {
    if (typeof e === 'string') return new Error(e);
    return new Error(e && e.message != null ? String(e.message) : String(e));
  }

  function invokeApi(path, body) {
    return Promise.resolve()
      .then(function () { return bridge.invoke('api', { path: path, body: body == null ? null : body }); })
      .catch(function (e) { throw bridgeError(e); });
  }

  // Over HTTP only the reading routes answer a GET; every other route stores, removes
  // or spends, and takes a POST with a JSON body ({} when the page gave none). The
  // engine's route table flags the same routes as reading; a unit test keeps them one.
  var READING = ['/api/status', '/api/son/list'];

  async function fetchApi(path, body) {
    var init = body == null && READING.indexOf(path) >= 0
      ? { method: 'GET', cache: 'no-store' }
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body == null ? {} : body) };
    var res = await root.fetch(path, init);
    var text = await res.text();
    var value, readable = true;
    try { value = JSON.parse(text); } catch (e) { readable = false; value = {}; }
    var failed = value !== null && typeof value === 'object' && value.error != null;
    if (!res.ok || failed) {
      throw new Error(failed && value.error !== '' ? String(value.error) : 'Erreur ' + res.status);
    }
    // A success without a readable body must not pass for an empty success (a key
    // "saved" that was never stored).
    if (!readable) throw new Error('Réponse illisible du moteur.');
    return value;
  }

  root.TW_DESKTOP = desktop;
  root.TW_API = desktop ? invokeApi : fetchApi;
  root.TW_SOUND_URL = desktop
    ? function (file) { return Promise.resolve().then(function () { return bridge.invoke('read_sound', { file: file }); }); }
    : function (file, ver) {
      return Promise.resolve('/sons/' + encodeURIComponent(file) + '?v=' + encodeURIComponent(ver == null ? '' : ver));
    };
})(globalThis);

// Browser storage for the page's few preferences.
'use strict';

// Browser storage may be blocked or full: reads then give nothing, writes are dropped.
function lsGet(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}
function lsSet(key, value) {
  try { localStorage.setItem(key, value); return true; } catch (e) { return false; }
}

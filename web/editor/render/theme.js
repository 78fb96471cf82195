// Theme colours read from the page's variables, canvases and their sizes.
'use strict';

// The computed style is live: kept once, it still follows a change of theme.
var rootStyle = null;

function cssVar(name) {
  if (!rootStyle) rootStyle = getComputedStyle(document.documentElement);
  return rootStyle.getPropertyValue(name).trim();
}

function resizeCanvas(cv) {
  const r = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const w = Math.max(1, Math.round(cv.clientWidth * r)), h = Math.max(1, Math.round(cv.clientHeight * r));
  if (cv.width !== w) cv.width = w;
  if (cv.height !== h) cv.height = h;
  return r;
}

// A theme colour as [r, g, b, a], 0..1.
function cssColor(name) {
  return colorOf(cssVar(name));
}

// A CSS colour as [r, g, b, a], 0..1, read back from a canvas so that any
// CSS form works.
var cssColors = new Map();
var colorProbe = null;

function colorOf(text) {
  let c = cssColors.get(text);
  if (c) return c;
  if (!colorProbe) colorProbe = newCanvas(1, 1).getContext('2d', { willReadFrequently: true });
  colorProbe.clearRect(0, 0, 1, 1);
  colorProbe.fillStyle = text;
  colorProbe.fillRect(0, 0, 1, 1);
  c = Array.from(colorProbe.getImageData(0, 0, 1, 1).data, (v) => v / 255);
  cssColors.set(text, c);
  return c;
}

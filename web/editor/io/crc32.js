// CRC-32 (the reflected polynomial 0xEDB88320), as zip entries and PNG chunks carry it.
'use strict';

var CRC = (function () {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  return (crcAdd(0xffffffff, bytes) ^ 0xffffffff) >>> 0;
}

// The running (not yet inverted) checksum c carried over more bytes.
function crcAdd(c, bytes) {
  for (let i = 0; i < bytes.length; i++) c = CRC[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return c;
}

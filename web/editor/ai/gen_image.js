// The picture loader of the AI workflows: a data URL to a decoded picture.
'use strict';

// Only data URLs of pictures: an answer never makes the page fetch anything.
function genImg(src) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error(LG('Image illisible.', 'Unreadable image.')));
    if (!isImageDataURL(src)) { fail(); return; }
    const img = new Image();
    img.onload = () => (img.naturalWidth && img.naturalHeight ? resolve(img) : fail());
    img.onerror = fail;
    img.src = src;
  });
}

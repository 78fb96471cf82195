// The names of a piece's attachments: the piece and its skins hold them, attachment keys
// show them, deform keys move them. A name goes from all of these at once, so that no key
// is left showing a picture the piece no longer has (it would draw nothing, in the editor
// and in a game).
'use strict';

// Whether the piece, or one of the skins for it, holds an attachment of that name.
function slotHolds(slot, name) {
  return own(slot.atts, name) !== undefined || S.skins.some((sk) => own(own(sk.atts, slot.id), name) !== undefined);
}

// Takes the attachment `name` from the piece: the skins' replacements for it, the keys
// that show it (the key before holds on in their place) and its deform keys go with it;
// shown in the setup pose, the piece shows nothing. The caller takes the undo step.
// Returns how many keys went.
function removeAttachment(slot, name) {
  delete slot.atts[name];
  if (slot.attachment === name) slot.attachment = null;
  for (const sk of S.skins) {
    const per = own(sk.atts, slot.id);
    if (!per) continue;
    delete per[name];
    if (!Object.keys(per).length) delete sk.atts[slot.id];
  }
  return dropShownKeys(slot, name);
}

// Takes a skin's replacements for the piece; a name no longer held anywhere goes as
// removeAttachment takes it. Returns how many keys went.
function removeSkinAttachments(skin, slot) {
  const names = Object.keys(own(skin.atts, slot.id) || {});
  delete skin.atts[slot.id];
  let gone = 0;
  for (const name of names) if (!slotHolds(slot, name)) gone += dropShownKeys(slot, name);
  return gone;
}

// The keys of every animation that show or deform the piece's attachment `name`.
function dropShownKeys(slot, name) {
  modelChanged();
  let gone = 0;
  for (const a of S.anims) {
    const track = own(own(a, 'slots'), slot.id);
    if (Array.isArray(track)) {
      const kept = track.filter((k) => !k || k.name !== name);
      gone += track.length - kept.length;
      track.splice(0, track.length, ...kept);
    }
    const deform = own(own(own(a, 'deform'), slot.id), name);
    if (Array.isArray(deform)) gone += deform.length;
  }
  dropItemTracks('slot', slot.id, name);
  S.anims.forEach(cleanAnim);
  return gone;
}

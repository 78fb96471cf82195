// The sound library routes under "/api/son/".
#pragma once

#include "engine/api_reply.h"

namespace tw {

// What the two generations share: "name" (a text, else the prompt's first 32
// characters, made a slug and numbered when taken: the record's "name" and file
// name), "loop" (true only when JSON true). They answer the new LibraryItem
// (sound_index.h), filed at the head of the index, and fail as fal_post, or with
// the download's or the library's sentence (sound_library.h).

// "/api/son/sfx". Body: "prompt" (trimmed, required: "Écris une description du
// bruitage."), "duration" in seconds (above 0: held to 0.5..22, else the model
// picks and the record keeps null), "influence" (a number: held to 0..1).
// Fails with "fal.ai n'a pas renvoyé de son." when the reply names no file.
ApiReply route_son_sfx(const AppState& state, const Json& body);
// "/api/son/music". Body: "prompt" (trimmed, required: "Écris une description de
// la musique."), "seconds" (default 30, held to 3..190, cut to whole seconds),
// "engine" ("stable" for Stable Audio, anything else ElevenLabs, instrumental;
// default "eleven"; the record keeps its first 64 characters). Fails with
// "fal.ai n'a pas renvoyé de musique." when the reply names no file.
ApiReply route_son_music(const AppState& state, const Json& body);
// "/api/son/list". Body: none read. Answers {"items": the index's records in its
// order}, after repairing what an interrupted change left, or the last listing
// again while neither "sons" nor its index has changed; fails with the library's
// sentence when the index cannot be read.
ApiReply route_son_list(const AppState& state, const Json& body);
// "/api/son/rename". Body: "file" (a sound of the library), "name" (made a slug;
// the extension of "file" is kept). Renames the file and its records and answers
// {"file": the new file name}. Fails with "Son introuvable : <file>", "Ce nom
// existe déjà." (a record or any entry of "sons" has it), or the library's sentence.
ApiReply route_son_rename(const AppState& state, const Json& body);
// "/api/son/delete". Body: "file". Moves the file into "_corbeille" (never over a
// file already there), drops its records and answers {"ok": true}. Fails with
// "Son introuvable : <file>", the trash's sentence (a link instead of a folder)
// or the library's.
ApiReply route_son_delete(const AppState& state, const Json& body);
// The listening judge, "/api/son/ecouter" (listening_judge.cpp). Body: "file",
// "question" (default: judge it for a professional slot machine). Sends the sound
// with its record's description to the listening model (TARNWICK_ECOUTE, else
// kDefaultListenModel), stores the verdict in the sound's record and answers
// {"avis": the verdict (listening_judge.h)}. Fails with "Son introuvable : <file>",
// kTooLongToListen past kMaxListenedBytes (sound_library.h), kMemoryFull when the
// sound and its request do not fit the route's memory, as fal_post, with "L'avis de l'écoute
// est trop long ou trop imbriqué pour être gardé : …" (nothing changed), or the
// library's sentence.
ApiReply route_son_ecouter(const AppState& state, const Json& body);

}  // namespace tw

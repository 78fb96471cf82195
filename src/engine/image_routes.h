#pragma once
// The picture routes: each makes or changes one picture with a fal.ai model
// and answers with image data URLs, labelled by their bytes (PNG, JPEG, WebP or GIF;
// anything else is refused with a sentence). Each fails as fal_post, with the
// sentence of a result's download (fal_client.h), or "Mémoire réservée pleine : …"
// when what it holds does not fit the server's budget; "image" is required as an
// image data URL where named ("Image manquante.").
#include <filesystem>

#include "engine/json.h"
#include "engine/api_reply.h"

namespace tw {

// "/api/fal/fill". Body: "image", "mask" (texts passed on as they are) and
// "prompt" (trimmed); without all three: "Image, masque et consigne nécessaires.".
// Answers {"image": the filled picture}; "fal.ai n'a pas
// renvoyé d'image." when the reply names none.
ApiReply route_fal_fill(const AppState& state, const Json& body);
// "/api/perso/image". Body: "prompt" (trimmed, required: "Décris ton personnage."),
// "seed" (an integer, else the model picks). Answers {"image": a 768×1024 picture,
// "seed": the model's, or null}; "fal.ai n'a pas renvoyé d'image." when none.
ApiReply route_perso_image(const AppState& state, const Json& body);
// "/api/perso/detourer". Body: "image". Answers {"image": the picture with its
// background removed}; "fal.ai n'a pas renvoyé d'image détourée." when none.
ApiReply route_perso_detourer(const AppState& state, const Json& body);
// "/api/perso/parties". Body: "image", "prompt" (the part to cut out, trimmed, 1 to
// 60 bytes, else "Partie à découper manquante."). Answers {"masks": up to four mask
// data URLs, possibly none}; one failed download fails the whole reply.
ApiReply route_perso_parties(const AppState& state, const Json& body);
// "/api/perso/planche". Body: "image" (the reference), "prompt" (trimmed, required:
// "Décris ton personnage."), "mask" (used only as an image data URL). Answers
// {"image": the 4:5 sheet}; "fal.ai n'a pas renvoyé de planche." when none.
ApiReply route_perso_planche(const AppState& state, const Json& body);

}  // namespace tw

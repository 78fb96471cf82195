#pragma once
// The drawings folder under the user's documents, and "/api/perso/sauver",
// which saves one drawing there.
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/json.h"
#include "engine/api_reply.h"

namespace tw {

// Computed afresh on every call from the environment; never created here.
std::filesystem::path drawings_dir(const std::filesystem::path& dir);

// 1 to 40 characters of A-Z, a-z, 0-9, "-" and "_".
std::string drawing_name(const Json& body);

// Creates "<stem>.png" exclusively, or "<stem>_2.png", "<stem>_3.png", ... when
// the name is taken, so two saves in the same millisecond never overwrite
// each other.
Result<std::filesystem::path> create_drawing_file(const std::filesystem::path& folder, const std::string& stem,
                                                  const std::string& bytes);

// "/api/perso/sauver". Body: "image" (an image data URL, else "Image manquante."),
// "name" (drawing_name). Writes the bytes to "<name>_<milliseconds>.png" in the
// drawings folder, made when missing, and answers {"path": the file's path}.
// Fails with the decoding's sentence ("Adresse data: invalide", …) or the system's.
ApiReply route_perso_sauver(const AppState& state, const Json& body);

}  // namespace tw

#pragma once
// The picture and sound formats the engine takes from a service, told by their
// first bytes: never by a name or a type the service gives, so that an error page
// served where a file was expected is refused rather than filed.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tw {

// Bytes enough to tell every format below.
inline constexpr std::size_t kSignatureBytes = 12;

// "image/png", "image/jpeg", "image/webp" or "image/gif"; none for anything else.
std::optional<std::string_view> picture_mime(std::string_view head);

// ".mp3", ".wav" or ".ogg"; none for anything else.
std::optional<std::string_view> sound_extension_of(std::string_view head);

inline constexpr const char* kNotAPicture =
    "Le service a renvoyé autre chose qu'une image (PNG, JPEG, WebP ou GIF) : réessaie ; si cela se répète, "
    "le service a peut-être un problème.";
inline constexpr const char* kNotASound =
    "Le service a renvoyé autre chose qu'un son (MP3, WAV ou OGG) : réessaie ; si cela se répète, "
    "le service a peut-être un problème.";

}  // namespace tw

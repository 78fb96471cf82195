#pragma once
// The picture and sound formats the engine takes from a service, told by their
// bytes: never by a name or a type the service gives, so that an error page
// served where a file was expected is refused rather than filed. Past the
// signature a little of each format's structure is checked, so that a few
// right bytes in front of something else do not pass.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Bytes read where they lie (a download on disk): `read` gives at most `count`
// bytes at `offset`, fewer past the end.
struct ByteSource {
  std::uint64_t size = 0;
  std::function<std::string(std::uint64_t offset, std::size_t count)> read;
};

// "image/png", "image/jpeg", "image/webp" or "image/gif" for a whole picture file;
// none for anything else.
std::optional<std::string_view> picture_mime(std::string_view bytes);

// ".mp3", ".wav" or ".ogg" for a whole sound file; none for anything else.
std::optional<std::string_view> sound_extension_of(const ByteSource& bytes);

inline constexpr const char* kNotAPicture =
    "Le service a renvoyé autre chose qu'une image (PNG, JPEG, WebP ou GIF) : réessaie ; si cela se répète, "
    "le service a peut-être un problème.";
inline constexpr const char* kNotASound =
    "Le service a renvoyé autre chose qu'un son (MP3, WAV ou OGG) : réessaie ; si cela se répète, "
    "le service a peut-être un problème.";

}  // namespace tw

#include "engine/media_kind.h"

namespace tw {
namespace {

bool riff_of(std::string_view head, std::string_view form) {
  return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == form;
}

// An MPEG audio frame header: sync bits, a layer, a bit rate and a sample rate
// that exist (so that a JPEG's 0xFF 0xD8 or AAC's layer 0 is not taken for one).
bool mpeg_frame(std::string_view head) {
  if (head.size() < 3) return false;
  const auto b1 = static_cast<unsigned char>(head[1]);
  const auto b2 = static_cast<unsigned char>(head[2]);
  return static_cast<unsigned char>(head[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 &&
         ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 0 && (b2 >> 4) != 15 && ((b2 >> 2) & 3) != 3;
}

}  // namespace

std::optional<std::string_view> picture_mime(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (riff_of(head, "WEBP")) return "image/webp";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
  return std::nullopt;
}

std::optional<std::string_view> sound_extension_of(std::string_view head) {
  if (riff_of(head, "WAVE")) return ".wav";
  if (head.starts_with("OggS")) return ".ogg";
  if (head.starts_with("ID3") || mpeg_frame(head)) return ".mp3";
  return std::nullopt;
}

}  // namespace tw

#include "engine/media_kind.h"

namespace tw {
namespace {

unsigned byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t be16(std::string_view b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) { return byte_at(b, at + 1) << 8 | byte_at(b, at); }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }

bool riff_of(std::string_view head, std::string_view form) {
  return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == form;
}

// The signature, then an IHDR chunk with a size, a bit depth and a colour type that exist.
bool png(std::string_view b) {
  if (b.size() < 33 || !b.starts_with("\x89PNG\r\n\x1a\n") || be32(b, 8) != 13 || b.substr(12, 4) != "IHDR")
    return false;
  const std::uint32_t width = be32(b, 16), height = be32(b, 20);
  const unsigned depth = byte_at(b, 24), colour = byte_at(b, 25);
  const bool small_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8;
  const bool depth_fits = colour == 0   ? small_depth || depth == 16
                          : colour == 3 ? small_depth
                                        : (colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16);
  return width > 0 && height > 0 && width < 0x80000000u && height < 0x80000000u && depth_fits &&
         byte_at(b, 26) == 0 && byte_at(b, 27) == 0 && byte_at(b, 28) <= 1;
}

// Start of image, then a first segment of those that open a JPEG (frame, tables,
// application data, comment) whose length leads to the next marker.
bool jpeg(std::string_view b) {
  if (b.size() < 7 || !b.starts_with("\xFF\xD8\xFF")) return false;
  const unsigned marker = byte_at(b, 3);
  const bool opens = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || marker == 0xDB || marker == 0xDD ||
                     (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
  const std::size_t next = 4 + be16(b, 4);
  return opens && be16(b, 4) >= 2 && next < b.size() && byte_at(b, next) == 0xFF;
}

// The screen descriptor and its colour table, then an extension or an image.
bool gif(std::string_view b) {
  if (b.size() < 14 || !(b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return false;
  const unsigned packed = byte_at(b, 10);
  const std::size_t first = 13 + (packed & 0x80 ? 3u << ((packed & 7) + 1) : 0);
  return le16(b, 6) > 0 && le16(b, 8) > 0 && first < b.size() && (byte_at(b, first) == 0x21 || byte_at(b, first) == 0x2C);
}

// A RIFF size within the file, then a VP8, VP8L or VP8X chunk within it, with its own mark.
bool webp(std::string_view b) {
  if (b.size() < 30 || !riff_of(b, "WEBP")) return false;
  const std::uint64_t riff_end = 8ull + le32(b, 4), chunk_end = 20ull + le32(b, 16);
  if (riff_end > b.size() || chunk_end > riff_end) return false;
  const auto chunk = b.substr(12, 4);
  if (chunk == "VP8 ") return b.substr(23, 3) == "\x9D\x01\x2A";
  if (chunk == "VP8L") return byte_at(b, 20) == 0x2F;
  return chunk == "VP8X" && le32(b, 16) >= 10;
}

// The length of the MPEG audio frame whose header `h` begins with, or 0 when those
// bytes are no frame header: a reserved version, layer, bit rate or sample rate
// (so that a JPEG's 0xFF 0xD8 or AAC's layer 0 is not taken for one).
std::uint32_t mpeg_frame_length(std::string_view h) {
  if (h.size() < 4 || byte_at(h, 0) != 0xFF || (byte_at(h, 1) & 0xE0) != 0xE0) return 0;
  const unsigned version = (byte_at(h, 1) >> 3) & 3;    // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const unsigned layer = 4 - ((byte_at(h, 1) >> 1) & 3);  // 4: reserved
  const unsigned rate_index = byte_at(h, 2) >> 4, sample_index = (byte_at(h, 2) >> 2) & 3;
  if (version == 1 || layer == 4 || rate_index == 0 || rate_index == 15 || sample_index == 3) return 0;
  static constexpr std::uint16_t kKbits[5][14] = {
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II and III
  };
  static constexpr std::uint32_t kSampleRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const std::uint32_t bits = kKbits[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][rate_index - 1] * 1000u;
  const std::uint32_t rate = kSampleRates[sample_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t padding = (byte_at(h, 2) >> 1) & 1;
  if (layer == 1) return (12 * bits / rate + padding) * 4;
  return (layer == 3 && !mpeg1 ? 72 : 144) * bits / rate + padding;
}

// An MPEG audio frame at `at`, followed where its header says by the next frame of
// the same stream (or by the end of the file).
bool mpeg_stream(const ByteSource& src, std::uint64_t at) {
  const std::string first = src.read(at, 4);
  const std::uint32_t length = mpeg_frame_length(first);
  if (length == 0 || at + length > src.size) return false;
  if (at + length == src.size) return true;
  const std::string next = src.read(at + length, 4);
  return mpeg_frame_length(next) != 0 && (byte_at(next, 1) & 0xFE) == (byte_at(first, 1) & 0xFE) &&
         (byte_at(next, 2) & 0x0C) == (byte_at(first, 2) & 0x0C);
}

// An ID3v2 tag whose size leads to the first frame.
bool id3(const ByteSource& src, std::string_view head) {
  if (head.size() < 10 || !head.starts_with("ID3")) return false;
  const unsigned major = byte_at(head, 3), flags = byte_at(head, 5);
  if (major < 2 || major > 4 || byte_at(head, 4) == 0xFF) return false;
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if (byte_at(head, i) & 0x80) return false;
    size = size << 7 | byte_at(head, i);
  }
  const std::uint64_t footer = major == 4 && (flags & 0x10) ? 10 : 0;
  return mpeg_stream(src, 10 + size + footer);
}

// A RIFF size within the file (or the 0 or 0xFFFFFFFF that streaming writers leave)
// and a "fmt " chunk among the first ones that names channels and a sample rate.
bool wav(const ByteSource& src, std::string_view head) {
  if (!riff_of(head, "WAVE")) return false;
  const std::uint32_t declared = le32(head, 4);
  const bool streamed = declared == 0 || declared == 0xFFFFFFFF;
  if (!streamed && 8ull + declared > src.size) return false;
  const std::uint64_t end = streamed ? src.size : 8ull + declared;
  std::uint64_t at = 12;
  for (int chunks = 0; chunks < 8 && at + 8 <= end; ++chunks) {
    const std::string chunk = src.read(at, 24);
    if (chunk.size() < 8) return false;
    const std::uint64_t size = le32(chunk, 4);
    if (chunk.starts_with("fmt ")) {
      return size >= 16 && chunk.size() == 24 && at + 8 + size <= end && le16(chunk, 10) > 0 &&
             le32(chunk, 12) > 0 && le16(chunk, 20) > 0;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// A first page (version 0, beginning of a stream) whose segment table leads to the
// next page (or to the end of the file).
bool ogg(const ByteSource& src, std::string_view head) {
  if (head.size() < 27 || !head.starts_with("OggS") || byte_at(head, 4) != 0) return false;
  const unsigned flags = byte_at(head, 5);
  if (flags > 7 || !(flags & 2)) return false;
  const std::size_t segments = byte_at(head, 26);
  const std::string table = src.read(27, segments);
  if (table.size() < segments) return false;
  std::uint64_t end = 27 + segments;
  for (const char lacing : table) end += static_cast<unsigned char>(lacing);
  if (end > src.size) return false;
  return end == src.size || src.read(end, 4) == "OggS";
}

}  // namespace

std::optional<std::string_view> picture_mime(std::string_view bytes) {
  if (png(bytes)) return "image/png";
  if (jpeg(bytes)) return "image/jpeg";
  if (webp(bytes)) return "image/webp";
  if (gif(bytes)) return "image/gif";
  return std::nullopt;
}

std::optional<std::string_view> sound_extension_of(const ByteSource& bytes) {
  const std::string head = bytes.read(0, 32);
  if (wav(bytes, head)) return ".wav";
  if (ogg(bytes, head)) return ".ogg";
  if (id3(bytes, head) || mpeg_stream(bytes, 0)) return ".mp3";
  return std::nullopt;
}

}  // namespace tw

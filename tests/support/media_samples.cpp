/*
 * Builds minimal media files byte by byte. The image helpers append `tail` to fixed bytes, while
 * the audio helpers compute their length fields from what they wrap.
 */
#include "support/media_samples.h"

#include <cstdint>

namespace tw::test {
namespace {

// Appends value as `bytes` little-endian bytes, lowest first, the order WAV header fields use.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string png_file(std::string_view tail) {
  static const std::string pixel(
      "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\x0dIDAT"
      "\x78\xda\x63\x64\xf8\xcf\x50\x0f\0\x03\x86\x01\x80\x5a\x34\x7d\x6b\0\0\0\0IEND\xae\x42\x60\x82",
      70);
  return pixel + std::string(tail);
}

std::string jpeg_file(std::string_view tail) {
  static const std::string head("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xD9", 22);
  return head + std::string(tail);
}

std::string webp_file(std::string_view tail) {
  static const std::string pixel(
      "RIFF\x1c\0\0\0WEBPVP8L\x0f\0\0\0\x2f\x01\x40\0\0\x07\x10\xf5\x8f\xfe\x07\x22\xa2\xff\x01\0", 36);
  return pixel + std::string(tail);
}

std::string wav_file(std::string_view samples) {
  const auto n = static_cast<std::uint32_t>(samples.size());
  std::string out = "RIFF";
  // The RIFF size counts everything after this field: 4 for WAVE, 24 for the fmt chunk and 8 for
  // the data chunk head, 36 bytes in all, plus the samples.
  put_le(out, 36 + n, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);     // PCM
  put_le(out, 1, 2);     // mono
  put_le(out, 8000, 4);  // samples a second
  put_le(out, 8000, 4);  // bytes a second
  put_le(out, 1, 2);     // bytes a sample
  put_le(out, 8, 2);     // bits a sample
  out += "data";
  put_le(out, n, 4);
  return out + std::string(samples);
}

std::string mp3_file(std::string_view tail) {
  // 128 kbit/s at 44.1 kHz: 417 bytes a frame.
  std::string frame("\xFF\xFB\x90\x64", 4);
  // Padded with zeros to the frame length; 144 × 128000 / 44100 rounds down to 417.
  frame.resize(417, '\0');
  return frame + frame + std::string(tail);
}

std::string ogg_file(std::string_view packet) {
  std::string out("OggS\0\x02", 6);  // version 0, first page of its stream
  out.append(20, '\0');              // position, serial, sequence, checksum
  out += '\x01';
  // A segment count of 1 and a single segment length byte, so a packet over 255 bytes does not
  // fit.
  out += static_cast<char>(packet.size());
  return out + std::string(packet);
}

}  // namespace tw::test

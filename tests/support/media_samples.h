#pragma once
// Small files of the formats the engine files, whole enough to be told by their
// structure; `tail` makes two of them differ.
#include <string>
#include <string_view>

namespace tw::test {

// A one-pixel PNG, with `tail` after its end.
std::string png_file(std::string_view tail = "");
// A JPEG's head (start, JFIF segment, end), with `tail` after it.
std::string jpeg_file(std::string_view tail = "");
// A one-pixel lossless WebP, with `tail` after it.
std::string webp_file(std::string_view tail = "");
// A WAV of 8-bit mono samples at 8 kHz: `samples` are its data.
std::string wav_file(std::string_view samples = "");
// Two silent MPEG-1 layer III frames, then `tail`.
std::string mp3_file(std::string_view tail = "");
// One Ogg page holding `packet` (at most 255 bytes).
std::string ogg_file(std::string_view packet = "");

}  // namespace tw::test

// Pictures and sounds are told by their bytes: real small files of each kind pass,
// a signature in front of something else (an error page) does not.
#include <gtest/gtest.h>

#include "engine/fal_client.h"
#include "engine/media_kind.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

const fs::path kMedia = fs::path(TARNWICK_SOURCE_DIR) / "tests/engine/media";
const std::string kHtml = "<!doctype html><html><body>502 Bad Gateway</body></html>\n";
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::string picture_kind(std::string_view bytes) {
  const TempDir dir;
  auto url = url_to_data_url(dir.path(), data_url("application/octet-stream", bytes));
  if (!url.ok()) return url.error();
  return url.value().substr(5, url.value().find(';') - 5);
}

TEST(MediaKind, RealPicturesPassWithTheirType) {
  const std::pair<const char*, const char*> files[] = {
      {"ffmpeg.png", "image/png"},   {"imagemagick.png", "image/png"},   {"ffmpeg.jpg", "image/jpeg"},
      {"imagemagick.jpg", "image/jpeg"}, {"ffmpeg.gif", "image/gif"}, {"imagemagick.gif", "image/gif"},
      {"lossy.webp", "image/webp"},  {"lossless.webp", "image/webp"},    {"alpha.webp", "image/webp"},
  };
  for (const auto& [file, mime] : files) EXPECT_EQ(picture_kind(read_bytes(kMedia / file)), mime) << file;
}

TEST(MediaKind, ASignatureInFrontOfSomethingElseIsNoPicture) {
  const std::string png = read_bytes(kMedia / "ffmpeg.png");
  const std::string webp = read_bytes(kMedia / "lossy.webp");
  const std::string cases[] = {
      "\xFF\xD8\xFF",
      "\xFF\xD8\xFF\xE0" + kHtml,
      "\xFF\xD8\xFF\xE0\x00\x10JFIF" + kHtml,  // a segment length that leads into the page
      kPngSignature + kHtml,
      kPngSignature + png.substr(8, 20),  // IHDR cut short
      "GIF89a" + kHtml,
      "GIF87a\x02\x00\x02\x00\x00\x00\x00" + kHtml,
      std::string("RIFF\0\0\0\0WEBPVP8 ", 16) + kHtml,
      webp.substr(0, 4) + "\xFF\xFF\x00\x00" + webp.substr(8),  // a RIFF size past the file
      std::string("RIFF\x30\0\0\0WEBPVP8 \x20\0\0\0", 20) + kHtml,
      kHtml,
      "",
  };
  for (const auto& bytes : cases) EXPECT_EQ(picture_kind(bytes), kNotAPicture) << bytes;
}

using SoundKind = SoundLibrary;

std::string filed(const AppState& state, std::string_view bytes) {
  auto item = store_sound(state, data_url("audio/x", bytes), Json{{"name", "son"}});
  return item.ok() ? item.value()["file"].get<std::string>() : item.error();
}

TEST_F(SoundKind, RealSoundsAreFiledWithTheirExtension) {
  const std::pair<const char*, const char*> files[] = {
      {"ffmpeg.wav", "son.wav"}, {"streamed.wav", "son_2.wav"}, {"id3.mp3", "son.mp3"},
      {"bare.mp3", "son_2.mp3"}, {"vorbis.ogg", "son.ogg"},     {"opus.ogg", "son_2.ogg"},
  };
  for (const auto& [file, name] : files) {
    const std::string bytes = read_bytes(kMedia / file);
    EXPECT_EQ(filed(state, bytes), name) << file;
    EXPECT_EQ(read_bytes(sons / name), bytes) << file;
  }
}

TEST_F(SoundKind, ASignatureInFrontOfSomethingElseIsNoSound) {
  const std::string wav = read_bytes(kMedia / "ffmpeg.wav");
  const std::string mp3 = read_bytes(kMedia / "bare.mp3");
  const std::string ogg = read_bytes(kMedia / "vorbis.ogg");
  const std::string cases[] = {
      "ID3",
      "ID3" + kHtml,
      std::string("ID3\x04\0\0\0\0\0\x10", 10) + kHtml,  // a tag whose end is no frame
      "OggS",
      "OggS" + kHtml,
      ogg.substr(0, 40) + kHtml,  // a first page cut, a page where the next should be
      std::string("RIFF\0\0\0\0WAVE", 12),
      std::string("RIFF\x24\0\0\0WAVE", 12),
      std::string("RIFF\x24\0\0\0WAVE", 12) + kHtml,
      wav.substr(0, 4) + "\xFF\xFF\x00\x00" + wav.substr(8),  // a RIFF size past the file
      "\xFF\xFB\x90\x64" + kHtml,                              // an MPEG frame head, then a page
      mp3.substr(0, 4) + kHtml,
      "\xFF\xF1\x50\x80" + kHtml,  // AAC (layer 0)
      kHtml,
      "",
  };
  for (const auto& bytes : cases) EXPECT_EQ(filed(state, bytes), kNotASound) << bytes;
  EXPECT_EQ(index().size(), 0u);
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::test

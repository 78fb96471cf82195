// Files a file manager drops on the window travel to the page as JSON: the local files
// named, their bytes in base64 and their type; what cannot be read, or would make the
// drop too large, is named with the reason; other addresses are left out.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/base64.h"
#include "engine/json.h"
#include "host/file_drop.h"
#include "support/temp_dir.h"

namespace {

std::string uri(const std::filesystem::path& path) {
  gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out(text);
  g_free(text);
  return out;
}

TEST(FileDrop, LocalFilesComeWithTheirBytesAndTypeAndTheRestIsNamedOrLeftOut) {
  tw::test::TempDir dir;
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(dir.path() / "soleil d'été.png", std::ios::binary) << png;
  std::ofstream(dir.path() / "perso.psd", std::ios::binary) << "8BPS" << std::string(22, '\0');
  std::filesystem::create_directory(dir.path() / "dossier");
  const std::string json = tw::dropped_files_json({
      uri(dir.path() / "soleil d'été.png"), "https://example.com/x.png", uri(dir.path() / "perso.psd"),
      uri(dir.path() / "absent.png"), uri(dir.path() / "dossier"), "pas une adresse"});
  const tw::Json files = tw::parse_json(json).value();
  ASSERT_EQ(files.size(), 4u) << json;
  EXPECT_EQ(files[0]["name"], "soleil d'été.png");
  EXPECT_EQ(files[0]["type"], "image/png");
  EXPECT_EQ(files[0]["data"], tw::base64_encode(png));
  EXPECT_EQ(files[1]["name"], "perso.psd");
  EXPECT_EQ(files[1]["type"], "image/vnd.adobe.photoshop");
  EXPECT_EQ(files[2], (tw::Json{{"name", "absent.png"}, {"error", "unreadable"}}));
  EXPECT_EQ(files[3], (tw::Json{{"name", "dossier"}, {"error", "unreadable"}}));
}

TEST(FileDrop, FilesPastTheLimitAreRefusedAndTheOthersStillCome) {
  tw::test::TempDir dir;
  std::ofstream(dir.path() / "a.png") << std::string(60, 'a');
  std::ofstream(dir.path() / "b.png") << std::string(60, 'b');
  std::ofstream(dir.path() / "c.png") << std::string(30, 'c');
  const tw::Json files = tw::parse_json(tw::dropped_files_json(
      {uri(dir.path() / "a.png"), uri(dir.path() / "b.png"), uri(dir.path() / "c.png")}, 100)).value();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files[0].contains("data"));
  EXPECT_EQ(files[1], (tw::Json{{"name", "b.png"}, {"error", "too_big"}}));
  EXPECT_EQ(files[2]["data"], tw::base64_encode(std::string(30, 'c')));
}

}  // namespace

// Files the pages download land in the Downloads folder under a safe name that
// never replaces a file.
#include <gtest/gtest.h>

#include <fstream>

#include "host/downloads.h"
#include "support/temp_dir.h"

namespace {

TEST(Downloads, SuggestedNamesStayInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"projet.tarnwick", "projet.tarnwick"},
      {"skeleton.zip", "skeleton.zip"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\sub\\anim.webm", "anim.webm"},
      {"a\nb\tc.png", "abc.png"},
      {"  héros final.png  ", "héros final.png"},
      {"..", "telechargement"},
      {"...", "telechargement"},
      {"   ", "telechargement"},
      {"", "telechargement"},
      {"dossier/", "telechargement"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(tw::download_file_name(suggested), name) << suggested;
}

TEST(Downloads, AnExistingFileIsNeverReplaced) {
  tw::test::TempDir dir;
  auto touch = [&](const std::filesystem::path& p) { std::ofstream(p) << "x"; };
  EXPECT_EQ(tw::free_download_path(dir.path(), "skeleton.zip"), dir.path() / "skeleton.zip");
  touch(dir.path() / "skeleton.zip");
  EXPECT_EQ(tw::free_download_path(dir.path(), "skeleton.zip"), dir.path() / "skeleton (1).zip");
  touch(dir.path() / "skeleton (1).zip");
  EXPECT_EQ(tw::free_download_path(dir.path(), "skeleton.zip"), dir.path() / "skeleton (2).zip");
  touch(dir.path() / "LISEZMOI");
  EXPECT_EQ(tw::free_download_path(dir.path(), "LISEZMOI"), dir.path() / "LISEZMOI (1)");
  touch(dir.path() / "anim.tar.gz");
  EXPECT_EQ(tw::free_download_path(dir.path(), "anim.tar.gz"), dir.path() / "anim.tar (1).gz");
}

}  // namespace

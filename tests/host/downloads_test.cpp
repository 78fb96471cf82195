// Files the pages download land in the Downloads folder under a safe name that
// never replaces a file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "engine/json.h"
#include "host/downloads.h"
#include "support/temp_dir.h"

namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A download of `name` holding `text`, written under its partial name, then named.
std::filesystem::path download(const std::filesystem::path& dir, std::string_view name, const std::string& text,
                               std::error_code& ec) {
  const std::filesystem::path part = tw::partial_download_path(dir, ec);
  if (ec) return part;
  std::ofstream(part, std::ios::trunc) << text;
  return tw::place_download(part, dir, name, ec);
}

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
  std::error_code ec;
  auto take = [&](std::string_view name) { return download(dir.path(), name, "y", ec); };
  EXPECT_EQ(take("skeleton.zip"), dir.path() / "skeleton.zip");
  EXPECT_EQ(take("skeleton.zip"), dir.path() / "skeleton (1).zip");
  EXPECT_EQ(take("skeleton.zip"), dir.path() / "skeleton (2).zip");
  std::ofstream(dir.path() / "LISEZMOI") << "x";
  EXPECT_EQ(take("LISEZMOI"), dir.path() / "LISEZMOI (1)");
  EXPECT_EQ(take("anim.tar.gz"), dir.path() / "anim.tar.gz");
  EXPECT_EQ(take("anim.tar.gz"), dir.path() / "anim.tar (1).gz");
  // A link, even a dangling one, is a name taken.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "lien.json");
  EXPECT_EQ(take("lien.json"), dir.path() / "lien (1).json");
  EXPECT_FALSE(ec);
  EXPECT_EQ(contents(dir.path() / "LISEZMOI"), "x");
  EXPECT_EQ(contents(dir.path() / "skeleton (2).zip"), "y");
  // Every partial file took its name: none is left.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// Until a download is whole nothing stands under its name, not even an empty file
// holding it; a file that cannot take its name stays where it was written.
TEST(Downloads, NothingStandsUnderTheNameUntilTheFileIsWhole) {
  tw::test::TempDir dir;
  std::error_code ec;
  const auto part = tw::partial_download_path(dir.path(), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(part.parent_path(), dir.path());
  EXPECT_EQ(part.filename().string().front(), '.');
  std::ofstream(part) << "moitié";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "projet.json"));
  EXPECT_EQ(tw::place_download(part, dir.path(), "projet.json", ec), dir.path() / "projet.json");
  EXPECT_FALSE(ec);
  EXPECT_EQ(contents(dir.path() / "projet.json"), "moitié");
  EXPECT_FALSE(std::filesystem::exists(part));

  const auto second = tw::partial_download_path(dir.path(), ec);
  EXPECT_NE(second, part);
  tw::place_download(second, dir.path() / "absent", "projet.json", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(std::filesystem::exists(second));
}

// A name past the file system's 255 bytes is cut at a character's start, its extension
// and the number that makes it free kept.
TEST(Downloads, ANameTooLongIsCutToFitWithItsExtensionAndNumber) {
  tw::test::TempDir dir;
  auto repeat = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  struct Case {
    std::string name, first, second;
  };
  const Case cases[] = {
      {repeat("a", 300) + ".json", repeat("a", 250) + ".json", repeat("a", 246) + " (1).json"},
      {repeat("é", 127) + ".json", repeat("é", 125) + ".json", repeat("é", 123) + " (1).json"},
      {repeat("字", 86) + ".json", repeat("字", 83) + ".json", repeat("字", 82) + " (1).json"},
      {"x." + repeat("y", 300), "x." + repeat("y", 253), "x." + repeat("y", 249) + " (1)"},
      {repeat("b", 250) + ".json", repeat("b", 250) + ".json", repeat("b", 246) + " (1).json"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    EXPECT_EQ(download(dir.path(), c.name, "x", ec), dir.path() / c.first) << c.name.size();
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(download(dir.path(), c.name, "x", ec), dir.path() / c.second) << c.name.size();
    EXPECT_FALSE(ec) << ec.message();
  }
}

// Two saves of one name at once (a double click on "Enregistrer le projet") each get
// a file of their own, and both land whole.
TEST(Downloads, DownloadsOfOneNameAtOnceEachTakeTheirOwnFile) {
  tw::test::TempDir dir;
  constexpr int kSaves = 16;
  std::vector<std::filesystem::path> paths(kSaves);
  std::atomic<int> ready{0};
  std::vector<std::thread> saves;
  for (int i = 0; i < kSaves; ++i) {
    saves.emplace_back([&, i] {
      ++ready;
      while (ready < kSaves) std::this_thread::yield();
      std::error_code ec;
      paths[i] = download(dir.path(), "x.json", std::string(100000, char('a' + i)), ec);
      EXPECT_FALSE(ec) << ec.message();
    });
  }
  for (auto& s : saves) s.join();
  std::set<std::filesystem::path> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), std::size_t(kSaves));
  EXPECT_TRUE(distinct.count(dir.path() / "x.json"));
  EXPECT_TRUE(distinct.count(dir.path() / "x (1).json"));
  for (int i = 0; i < kSaves; ++i) EXPECT_EQ(contents(paths[i]), std::string(100000, char('a' + i))) << paths[i];
}

TEST(Downloads, AFolderThatCannotBeWrittenSaysWhy) {
  std::error_code ec;
  const auto path = tw::partial_download_path("/nonexistent/folder", ec);
  EXPECT_EQ(path.parent_path(), std::filesystem::path("/nonexistent/folder"));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// WebKit says only "Load request cancelled": the cause comes from the name's taking,
// else from the folder's disk.
TEST(Downloads, AFailedDownloadNamesItsCause) {
  using tw::DownloadFault;
  tw::test::TempDir dir;
  const auto taking = [](std::errc e) { return std::make_error_code(e); };
  struct Case {
    std::filesystem::path folder;
    std::error_code taking;
    std::uintmax_t expected, written;
    DownloadFault fault;
  };
  const Case cases[] = {
      {dir.path(), taking(std::errc::no_space_on_device), 10, 0, DownloadFault::disk_full},
      {dir.path(), taking(std::errc::read_only_file_system), 10, 0, DownloadFault::read_only},
      {dir.path(), taking(std::errc::permission_denied), 10, 0, DownloadFault::read_only},
      {dir.path(), taking(std::errc::filename_too_long), 10, 0, DownloadFault::name_refused},
      {dir.path(), taking(std::errc::illegal_byte_sequence), 10, 0, DownloadFault::name_refused},
      {dir.path(), taking(std::errc::no_such_file_or_directory), 10, 0, DownloadFault::no_folder},
      {dir.path(), taking(std::errc::io_error), 10, 0, DownloadFault::other},
      // Taken, then the writing failed: more than the disk has left is a full disk.
      {dir.path(), {}, std::uintmax_t(1) << 62, 4096, DownloadFault::disk_full},
      {dir.path(), {}, 10, 0, DownloadFault::other},
      {dir.path(), {}, 0, 0, DownloadFault::other},
      {dir.path() / "absent", {}, 10, 0, DownloadFault::no_folder},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tw::download_fault(c.folder, c.taking, c.expected, c.written), c.fault)
        << c.folder << " " << c.taking.message() << " " << c.expected;
}

TEST(Downloads, ThePageReadsHowADownloadEnded) {
  const auto failed = tw::parse_json(tw::download_outcome_json(
      {"blob:tarnwick://app/1", false, "/home/a/Téléchargements/p.json", tw::DownloadFault::disk_full,
       "Load request cancelled"}));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.value(), (tw::Json{{"url", "blob:tarnwick://app/1"}, {"saved", false},
                                      {"file", "/home/a/Téléchargements/p.json"},
                                      {"folder", "/home/a/Téléchargements"}, {"fault", "disk_full"},
                                      {"detail", "Load request cancelled"}}));
  const auto saved = tw::parse_json(
      tw::download_outcome_json({"blob:x", true, "/d/p (1).json", tw::DownloadFault::none, {}}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value()["saved"], true);
  EXPECT_EQ(saved.value()["fault"], "");
}

}  // namespace

/*
 * Checks where drawings are saved and how they are named. drawings_dir picks a folder from
 * OneDrive, OneDriveConsumer, USERPROFILE and HOME, in that order, falling back to dessins inside
 * the data folder. drawing_name turns the body's name into a short file stem. The
 * /api/perso/sauver route decodes the image data URL and writes it through create_drawing_file,
 * under a time-stamped name that gets a number when already taken. Tests change process
 * environment variables, so each one first unsets those it does not set, and the global disk hook
 * is cleared right after the call that uses it.
 */
#include "engine/drawings_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/ai_memory.h"
#include "engine/disk.h"
#include "engine/router.h"
#include "support/temp_dir.h"

namespace tw {
namespace {
namespace fs = std::filesystem;

// Read in binary so that bytes such as 00 and ff come back unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each case: which variables are set (to folders made under a temporary root,
// some with "Documents" inside), and where the drawings go.
struct FolderCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> env;  // variable -> folder under the root ("" = unset)
  std::vector<const char*> made;                         // folders that exist under the root
  const char* expected;                                  // under the root; "@data" = the data folder
};

TEST(DrawingsDir, FollowsTheEnvironmentInItsOrder) {
  // The rules these cases pin down: a OneDrive variable counts only when its Documents folder
  // exists. USERPROFILE uses OneDrive/Documents inside it when that exists, and otherwise its own
  // Documents even if missing. HOME uses home/Documents. With none of these, the folder is the
  // data folder's dessins.
  const std::vector<FolderCase> cases = {
      {"OneDrive with Documents wins over the home folder",
       {{"OneDrive", "od"}, {"USERPROFILE", "up"}, {"HOME", "home"}},
       {"od/Documents", "up/OneDrive/Documents"},
       "od/Documents/Tarnwick/Dessins"},
      {"OneDrive without Documents, OneDriveConsumer with",
       {{"OneDrive", "od"}, {"OneDriveConsumer", "odc"}, {"HOME", "home"}},
       {"od", "odc/Documents"},
       "odc/Documents/Tarnwick/Dessins"},
      {"USERPROFILE before HOME, OneDrive inside the profile",
       {{"USERPROFILE", "up"}, {"HOME", "home"}},
       {"up/OneDrive/Documents"},
       "up/OneDrive/Documents/Tarnwick/Dessins"},
      {"USERPROFILE without OneDrive: its Documents, even missing",
       {{"USERPROFILE", "up"}, {"HOME", "home"}},
       {"up"},
       "up/Documents/Tarnwick/Dessins"},
      {"HOME alone, the usual case on Linux", {{"HOME", "home"}}, {"home"}, "home/Documents/Tarnwick/Dessins"},
      {"no home and no OneDrive: the data folder", {{"OneDrive", "od"}}, {"od"}, "@data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    // All four variables are cleared each round so that neither the previous case nor the
    // machine's own values leak into this one.
    for (const char* name : {"OneDrive", "OneDriveConsumer", "USERPROFILE", "HOME"}) unsetenv(name);
    for (const auto& [name, folder] : c.env) setenv(name, (root.path() / folder).string().c_str(), 1);
    for (const char* folder : c.made) fs::create_directories(root.path() / folder);
    fs::path data = root.path() / "data";
    // The "@data" marker stands for the fallback, dessins inside the data folder.
    fs::path expected = std::string(c.expected) == "@data" ? data / "dessins" : root.path() / c.expected;
    EXPECT_EQ(drawings_dir(data), expected);
  }
}

TEST(DrawingsDir, IgnoresAVariableThatIsNotUtf8) {
  test::TempDir root;
  unsetenv("OneDriveConsumer");
  unsetenv("USERPROFILE");
  // The OneDrive path holds the byte 0xff and its Documents does exist, yet it is skipped. HOME
  // wins even though home/Documents was never made.
  fs::create_directories(root.path() / "od\xff" / "Documents");
  setenv("OneDrive", (root.path() / "od\xff").string().c_str(), 1);
  setenv("HOME", (root.path() / "home").string().c_str(), 1);
  EXPECT_EQ(drawings_dir(root.path()), root.path() / "home/Documents/Tarnwick/Dessins");
}

TEST(DrawingName, KeepsFortySafeCharacters) {
  // Each character outside ASCII letters, digits, '-' and '_' becomes one '_': é gives a single
  // '_', "../../" gives six, and '.', '/' and '\' are replaced too. The result is cut to 40
  // characters. An empty or non-string name, a missing name, or a body that is not an object gives
  // "dessin".
  const std::vector<std::pair<Json, std::string>> cases = {
      {"perso-chevalier-2", "perso-chevalier-2"},
      {"mon dessin.v2", "mon_dessin_v2"},
      {"héros", "h_ros"},
      {"../../etc/passwd", "______etc_passwd"},
      {"/abs", "_abs"},
      {"a\\b", "a_b"},
      {std::string(45, 'x'), std::string(40, 'x')},
      {std::string(45, 'x') + "/", std::string(40, 'x')},
      {"___", "___"},
      {"", "dessin"},
      {5, "dessin"},
      {nullptr, "dessin"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(drawing_name({{"name", name}}), expected) << name;
  }
  EXPECT_EQ(drawing_name(Json::object()), "dessin");
  EXPECT_EQ(drawing_name("not an object"), "dessin");
}

class SaveDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // With only HOME set, at the temporary root, the drawings folder is
    // root/Documents/Tarnwick/Dessins, and the data folder is root/data.
    for (const char* name : {"OneDrive", "OneDriveConsumer", "USERPROFILE"}) unsetenv(name);
    setenv("HOME", root_.path().string().c_str(), 1);
  }
  fs::path folder() const { return root_.path() / "Documents" / "Tarnwick" / "Dessins"; }
  ApiReply save(const Json& body) { return route_api(AppState{root_.path() / "data"}, {"/api/perso/sauver", body}); }

  test::TempDir root_;
};

TEST_F(SaveDrawing, WritesTheBytesUnderATimeStampedName) {
  // "AAEC/w==" holds the bytes 00 01 02 ff; the header's type plays no part.
  auto reply = save({{"image", "data:image/jpeg;base64,AAEC/w=="}, {"name", "chat noir"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  fs::path path = reply.value()["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), folder());
  std::string file = path.filename().string();
  // The file name is the stem, an underscore, a millisecond count and ".png". The extension is
  // .png whatever type the data URL names.
  EXPECT_TRUE(file.starts_with("chat_noir_")) << file;
  EXPECT_TRUE(file.ends_with(".png")) << file;
  // "chat_noir_" is 10 characters and ".png" is 4, so this keeps exactly the digits between them.
  std::string ms = file.substr(10, file.size() - 14);
  EXPECT_FALSE(ms.empty());
  EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << ms;
  EXPECT_EQ(read_file(path), std::string("\x00\x01\x02\xff", 4));
}

TEST_F(SaveDrawing, TakesTheTextAfterTheCommaWithoutBase64) {
  // Without ;base64 the text after the comma is written as is, and with no name the stem is
  // "dessin".
  auto reply = save({{"image", "data:image/png,hello"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(read_file(reply.value()["path"].get<std::string>()), "hello");
  EXPECT_TRUE(fs::path(reply.value()["path"].get<std::string>()).filename().string().starts_with("dessin_"));
}

TEST_F(SaveDrawing, RefusesBadImagesBeforeTouchingTheDisk) {
  // A base64 header with no comma is a malformed data URL. Any value that is not a string starting
  // with data:image/ is a missing image, and so is a body that is null.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"image", "data:image/png;base64"}}, "Adresse data: invalide"},
      {{{"image", "data:text/plain;base64,aGk="}}, "Image manquante."},
      {{{"image", "https://example.com/a.png"}}, "Image manquante."},
      {{{"image", 5}}, "Image manquante."},
      {nullptr, "Image manquante."},
  };
  for (const auto& [body, expected] : cases) {
    auto reply = save(body);
    ASSERT_FALSE(reply.ok()) << body;
    EXPECT_EQ(reply.error(), expected) << body;
  }
  EXPECT_FALSE(save({{"image", "data:image/png;base64,a b"}}).ok());
  // No Documents folder was made, so every check runs before the folder is created.
  EXPECT_FALSE(fs::exists(root_.path() / "Documents"));
}

TEST_F(SaveDrawing, NamesThatLookLikePathsStayInTheFolder) {
  // Each name passes through drawing_name, so separators and dots turn into underscores (".."
  // becomes "__") and the file lands in the drawings folder.
  for (const char* name : {"../../evil", "/tmp/evil", "..\\evil", ".."}) {
    auto reply = save({{"image", "data:image/png,x"}, {"name", name}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    fs::path path = reply.value()["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), folder()) << name;
    EXPECT_TRUE(fs::exists(path));
  }
}

TEST_F(SaveDrawing, ReportsAFolderThatCannotBeMade) {
  // A regular file named Documents blocks the folder creation; the error must carry the OS error
  // code.
  std::ofstream(root_.path() / "Documents") << "a file";
  auto reply = save({{"image", "data:image/png,x"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("(os error "), std::string::npos) << reply.error();
}

// What failed, where, and what to do; never the system's English.
TEST_F(SaveDrawing, AFullDiskIsToldInFrench) {
  // Every disk step succeeds except fsync, which reports ENOSPC, as a full disk would.
  set_disk_hook([](DiskStep step, const char*) { return step == DiskStep::fsync ? ENOSPC : 0; });
  auto reply = save({{"image", "data:image/png,x"}});
  set_disk_hook(nullptr);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Dessin non enregistré dans « " + folder().string() +
                               " » : Disque plein (os error 28) : libère de la place, puis réessaie.");
  // The folder exists but holds nothing, so a write that fails at the flush leaves no file behind.
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST(UniqueDrawingFile, ATakenNameGetsANumber) {
  test::TempDir dir;
  std::ofstream(dir.path() / "d_1.png") << "first";
  std::ofstream(dir.path() / "d_1_2.png") << "second";
  // d_1.png and d_1_2.png are taken, so the first free name is d_1_3.png, and the existing files
  // keep their contents.
  auto path = create_drawing_file(dir.path(), "d_1", "third");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), dir.path() / "d_1_3.png");
  EXPECT_EQ(read_file(dir.path() / "d_1.png"), "first");
  EXPECT_EQ(read_file(dir.path() / "d_1_2.png"), "second");
  EXPECT_EQ(read_file(path.value()), "third");
}

}  // namespace
}  // namespace tw

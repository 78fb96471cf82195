/*
 * Tests the memory route, which stores one JSON record per key under the user's Documents folder.
 * It covers how memory_key cleans a key, then puts and reads through route_api with HOME pointed
 * at a temporary directory. The Memory fixture unsets the profile variables and sets HOME before
 * each test, so folder() is where records land. call() builds a new AppState each time, so only
 * files on disk carry from one call to the next. Reads can run under a memory budget installed
 * with RouteMemoryScope, which the size tests use to check what a read holds.
 */
#include "engine/ai_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "engine/route_memory.h"
#include "engine/router.h"
#include "support/bounded.h"
#include "support/temp_dir.h"

namespace tw {
namespace {
namespace fs = std::filesystem;

// Only ASCII letters, digits, dashes and underscores survive, and the result is cut to 80; for
// example 79 k's, then "./é", then "zz" keeps the 79 k's plus one z, making 80. A key that is not
// a string gives an empty result.
TEST(MemoryKey, KeepsEightyLettersDigitsDashesAndUnderscores) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"768x1024_a1b2c3_d4e5f6_marche_2", "768x1024_a1b2c3_d4e5f6_marche_2"},
      {"a.b/c d-é", "abcd-"},
      {"../../etc/passwd", "etcpasswd"},
      {"..\\..\\x", "x"},
      {"éàü", ""},
      {std::string(100, 'k'), std::string(80, 'k')},
      {std::string(79, 'k') + "./é" + "zz", std::string(79, 'k') + "z"},
      {42, ""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(memory_key({{"key", key}}), expected) << key;
}

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    // With these unset, HOME is left pointing at the temporary root, so folder() names the place
    // the route writes.
    for (const char* name : {"OneDrive", "OneDriveConsumer", "USERPROFILE"}) unsetenv(name);
    setenv("HOME", root_.path().string().c_str(), 1);
  }
  fs::path folder() const { return root_.path() / "Documents" / "Tarnwick" / "Dessins" / ".memoire"; }
  // The data folder sits under the temporary root, and a fresh AppState is made per call.
  ApiReply call(const Json& body) { return route_api(AppState{root_.path() / "data"}, {"/api/perso/memoire", body}); }
  std::string get(const std::string& key) {
    auto reply = call({{"key", key}});
    EXPECT_TRUE(reply.ok());
    // On failure it returns an empty string, so the comparison fails with a readable value instead
    // of calling value() on an error.
    return reply.ok() ? write_json(reply.value()) : "";
  }

  test::TempDir root_;
};

TEST_F(Memory, WritesCompactSortedRecordsAndReadsThemBack) {
  // The keys are given out of order, so the file check below shows the record is written sorted
  // and without spaces.
  Json data = Json::parse(R"({"pts": [1, 2.5], "objet": {"z": true, "a": "é"}})");
  auto put = call({{"op", "put"}, {"key", "k_1"}, {"data", data}});
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(write_json(put.value()), R"({"ok":true})");
  std::ifstream in(folder() / "k_1.json");
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(), R"({"objet":{"a":"é","z":true},"pts":[1,2.5]})");
  EXPECT_EQ(get("k_1"), R"({"data":{"objet":{"a":"é","z":true},"pts":[1,2.5]}})");
  // get goes through memory_key, so "k_.1/" reduces to "k_1" and reads the same record.
  EXPECT_EQ(get("k_.1/"), get("k_1")) << "dots and slashes are dropped";
  // Only the record is left: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(Memory, ReadsNullWhenThereIsNoUsableRecord) {
  EXPECT_EQ(get("never_written"), R"({"data":null})");
  EXPECT_FALSE(fs::exists(folder())) << "reading creates no folder";

  // A put without data stores JSON null, which reads back the same as a missing record.
  ASSERT_TRUE(call({{"op", "put"}, {"key", "empty"}}).ok());
  std::ifstream in(folder() / "empty.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "null");
  EXPECT_EQ(get("empty"), R"({"data":null})");

  // Truncated JSON and a directory named like a record both read as null, not as an error.
  std::ofstream(folder() / "broken.json") << R"({"half":)";
  EXPECT_EQ(get("broken"), R"({"data":null})");
  fs::create_directory(folder() / "folder.json");
  EXPECT_EQ(get("folder"), R"({"data":null})");
}

// A pipe, a device or a file elsewhere in a record's place is never read: the
// record reads as null at once, and nothing grows.
TEST_F(Memory, ARecordThatIsNoFileOfItsFolderReadsNullAtOnce) {
  fs::create_directories(folder());
  const fs::path elsewhere = root_.path() / "ailleurs.json";
  std::ofstream(elsewhere) << R"({"secret":1})";
  ASSERT_EQ(::mkfifo((folder() / "tube.json").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folder() / "zero.json");
  fs::create_symlink(elsewhere, folder() / "lien.json");
  for (const std::string key : {"tube", "zero", "lien"}) {
    // Each key gets a 1 MiB budget and runs inside test::finishes. A pipe, /dev/zero and a link to
    // a file outside the folder must each return null, and the outside file's content never
    // appears in the reply.
    test::LimitedMemory memory(1 << 20);
    RouteMemoryScope scope(memory);
    EXPECT_EQ(test::finishes([&] { return get(key); }), R"({"data":null})") << key;
  }
}

// The record's size is held once, before it is read: a record that does not fit
// is refused, one that fits is read whatever else the budget could hold.
TEST_F(Memory, AReadHoldsTheRecordsSizeOnce) {
  ASSERT_TRUE(call({{"op", "put"}, {"key", "k"}, {"data", std::string(1000, 'x')}}).ok());
  const std::uint64_t size = fs::file_size(folder() / "k.json");
  // The limits straddle the size. At size - 1 the read fails with kMemoryFull. At size and at 2 *
  // size - 1 it succeeds with exactly size taken, so parsing and the reply take nothing more from
  // the budget.
  for (const std::uint64_t limit : {size - 1, size, 2 * size - 1}) {
    test::LimitedMemory memory(limit);
    RouteMemoryScope scope(memory);
    auto reply = call({{"key", "k"}});
    ASSERT_EQ(reply.ok(), limit >= size) << limit;
    if (reply.ok()) EXPECT_EQ(memory.taken, size) << limit;
    else EXPECT_EQ(reply.error(), kMemoryFull);
  }
}

TEST_F(Memory, OnlyAnExactPutWrites) {
  // "get", a wrongly cased "PUT", a number and null all fall back to reading; nothing is stored,
  // so each reads null and no folder is made.
  for (const Json& op : {Json("get"), Json("PUT"), Json(1), Json()}) {
    auto reply = call({{"op", op}, {"key", "k"}, {"data", 5}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(write_json(reply.value()), R"({"data":null})") << op;
  }
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Memory, RefusesAnEmptyKeyBeforeTouchingTheDisk) {
  // "é/." cleans to empty, and a missing key and a null body give empty too; each is refused
  // before Documents exists.
  for (const Json& body : {Json({{"key", "é/."}, {"op", "put"}}), Json({{"op", "put"}}), Json(nullptr)}) {
    auto reply = call(body);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Clé de mémoire vide.");
  }
  EXPECT_FALSE(fs::exists(root_.path() / "Documents"));
}

TEST_F(Memory, KeysThatLookLikePathsStayInTheFolder) {
  // Leading dots and both kinds of slash are stripped, so each record is a direct child of
  // folder(), and two puts leave exactly two entries.
  ASSERT_TRUE(call({{"op", "put"}, {"key", "../../../evil"}, {"data", 1}}).ok());
  EXPECT_TRUE(fs::exists(folder() / "evil.json"));
  ASSERT_TRUE(call({{"op", "put"}, {"key", "/tmp\\x"}, {"data", 1}}).ok());
  EXPECT_TRUE(fs::exists(folder() / "tmpx.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2);
}

TEST_F(Memory, ReportsARecordThatCannotBeWritten) {
  // A non-empty directory in the record's place makes the write fail. The error carries the OS
  // error text, and that directory is the only entry left.
  fs::create_directories(folder() / "k.json" / "inside");
  auto reply = call({{"op", "put"}, {"key", "k"}, {"data", 1}});
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("(os error "), std::string::npos) << reply.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "no temporary file left";
}

}  // namespace
}  // namespace tw

#include "engine/keys.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "support/bounded.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(EnvFile, FirstFalKeyLineDecides) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"FAL_KEY=abc", "abc"},
      {"OTHER=1\r\nFAL_KEY=abc\r\nFAL_KEY=def\r\n", "abc"},
      {"FAL_KEY=\nFAL_KEY=abc", ""},
      {"   FAL_KEY=  abc  ", "abc"},
      {"FAL_KEY=\"abc\"", "abc"},
      {"FAL_KEY='abc'", "abc"},
      {"FAL_KEY=\"' a b '\"", " a b "},
      {"FAL_KEY=\"\"abc\"\"", "abc"},
      {"fal_key=abc", ""},
      {"FAL_KEY =abc", ""},
      {"# FAL_KEY=abc", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fal_key_from_env_file(c.text), c.key) << c.text;
}

class KeyLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemorySecretStore>();
    set_secret_store(store_);
  }
  void write(const char* name, const std::string& content) {
    std::ofstream(temp_.path() / name, std::ios::binary) << content;
  }
  std::string fal() { return read_fal_key(temp_.path()); }
  std::string claude() { return read_claude_key(temp_.path()); }

  test::TempDir temp_;
  std::shared_ptr<MemorySecretStore> store_;
};

TEST_F(KeyLookupTest, EnvironmentThenStoreThenLegacyFile) {
  EXPECT_EQ(fal(), "");
  EXPECT_EQ(fal_key(temp_.path()), std::nullopt);
  write(".env", "FAL_KEY=\"from-file\"\n");
  EXPECT_EQ(fal(), "from-file");
  ASSERT_TRUE(store_->store(KeyEntry::fal, "from-store").ok());
  EXPECT_EQ(fal(), "from-store");
  setenv("FAL_KEY", " \t ", 1);  // blanks count as unset
  EXPECT_EQ(fal(), "from-store");
  setenv("FAL_KEY", " from-env\n", 1);
  EXPECT_EQ(fal(), "from-env");
  EXPECT_EQ(fal_key(temp_.path()), "from-env");
}

TEST_F(KeyLookupTest, ClaudeKeyFileIsReadWholeAndTrimmed) {
  write("claude.key", "\n sk-ant-fromfile \n");
  EXPECT_EQ(claude(), "sk-ant-fromfile");
  ASSERT_TRUE(store_->store(KeyEntry::claude, "sk-ant-fromstore").ok());
  EXPECT_EQ(claude(), "sk-ant-fromstore");
  setenv("ANTHROPIC_API_KEY", "sk-ant-fromenv", 1);
  EXPECT_EQ(claude(), "sk-ant-fromenv");
}

TEST_F(KeyLookupTest, UnreadableSourcesCountAsNoKey) {
  write(".env", "FAL_KEY=abc\xFF");
  write("claude.key", "sk-ant-\xFF");
  EXPECT_EQ(fal(), "");
  EXPECT_EQ(claude(), "");
  setenv("FAL_KEY", "bad\xFF", 1);
  EXPECT_EQ(fal(), "");
}

// A pipe, a device or a file elsewhere in a key file's place reads as no key, at once.
TEST_F(KeyLookupTest, LegacyKeyFilesThatAreNoFilesReadAsNoKeyAtOnce) {
  unsetenv("FAL_KEY");
  unsetenv("ANTHROPIC_API_KEY");
  const fs::path elsewhere = temp_.path() / "ailleurs";
  std::ofstream(elsewhere) << "FAL_KEY=sk-ant-elsewhere-0123456789";
  const std::function<void(const fs::path&)> make[] = {
      [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
      [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
      [&](const fs::path& p) { fs::create_symlink(elsewhere, p); },
  };
  for (const auto& file : make) {
    for (const char* name : {".env", "claude.key"}) fs::remove(temp_.path() / name);
    for (const char* name : {".env", "claude.key"}) file(temp_.path() / name);
    EXPECT_EQ(test::finishes([&] { return fal(); }), "");
    EXPECT_EQ(test::finishes([&] { return claude(); }), "");
  }
}

TEST_F(KeyLookupTest, KeysWithControlCharactersAreUnusable) {
  setenv("FAL_KEY", "abc\r\nX-Evil: 1", 1);
  write(".env", "FAL_KEY=from-file");
  EXPECT_EQ(fal(), "from-file");  // the next source is tried
  write("claude.key", "sk-ant-line-one\nline-two");
  EXPECT_EQ(claude(), "");
}

}  // namespace
}  // namespace tw

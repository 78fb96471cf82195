#include "engine/keys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>

#include "engine/app_state.h"
#include "engine/key_routes.h"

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

// A keyring that cannot say is never told as a missing key; the legacy files
// are still tried after it.
TEST_F(KeyLookupTest, AKeyringThatCannotSayIsToldAsSuch) {
  struct FailingStore : MemorySecretStore {
    Result<std::optional<std::string>> find(KeyEntry) override { return Err{"le trousseau est parti."}; }
  };
  set_secret_store(std::make_shared<FailingStore>());
  const KeyLookup fal = look_up_fal_key(temp_.path());
  EXPECT_EQ(fal.key, "");
  EXPECT_EQ(fal.keyring_error, "La clé fal.ai n'a pas pu être lue, car le trousseau est parti.");
  EXPECT_EQ(look_up_claude_key(temp_.path()).keyring_error,
            "La clé Claude n'a pas pu être lue, car le trousseau est parti.");
  write(".env", "FAL_KEY=from-file\n");
  EXPECT_EQ(look_up_fal_key(temp_.path()).key, "from-file");
}

// A keyring that takes every call and answers none until released.
class BlockingStore : public MemorySecretStore {
 public:
  Result<std::optional<std::string>> find(KeyEntry entry) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return open_; });
    return MemorySecretStore::find(entry);
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

// Status answers while the keyring or a legacy key file blocks its lookup (nothing
// known yet reads as no key); once they answer, it tells the key.
TEST_F(KeyLookupTest, StatusAnswersWhileALookupBlocks) {
  auto blocking = std::make_shared<BlockingStore>();
  ASSERT_TRUE(blocking->store(KeyEntry::fal, "from-store").ok());
  ASSERT_EQ(mkfifo((temp_.path() / "claude.key").c_str(), 0600), 0);
  set_secret_store(blocking);
  const AppState state{temp_.path()};
  auto status = std::async(std::launch::async, [&] { return route_status(state, nullptr); });
  const bool answered = status.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  blocking->release();
  ASSERT_TRUE(answered) << "status waited for the keyring";
  EXPECT_EQ(status.get().value()["key"], false);
  while (route_status(state, nullptr).value()["key"] != true) {
  }
  // The FIFO still holds the Claude lookup: status goes on answering.
  EXPECT_EQ(route_status(state, nullptr).value()["claude_key"], false);
}

}  // namespace
}  // namespace tw

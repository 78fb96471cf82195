#include "engine/router.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/keys.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class RouterTest : public testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemorySecretStore>();
    set_secret_store(store_);
    state_.dir = temp_.path() / "com.tarnwick.app";
  }
  ApiReply call(const std::string& path, Json body = nullptr) {
    return route_api(state_, {path, std::move(body)});
  }
  static std::string error_of(const ApiReply& reply) { return reply.ok() ? "(ok)" : reply.error(); }

  test::TempDir temp_;
  AppState state_;
  std::shared_ptr<MemorySecretStore> store_;
};

TEST(RouteReads, OnlyTheReadingRoutesAtTheirExactPaths) {
  const std::pair<const char*, bool> cases[] = {
      {"/api/status", true},      {"/api/son/list", true},  {"/api/son/delete", false},
      {"/api/key", false},        {"/api/status/", false},  {"/api/son/list?x=1", false},
      {"/api/%73tatus", false},   {"", false},
  };
  for (const auto& [path, reads] : cases) EXPECT_EQ(route_reads(path), reads) << path;
}

TEST_F(RouterTest, OnlyExactPathsAreRoutes) {
  for (const char* path : {"/api/keys", "/api/stat", "/api/statu", "/api/status/", "/API/STATUS",
                           "/api/status?x=1", " /api/status", "/api/son/lisT",
                           "/api/perso/detourerx", "", "/api/%73tatus"}) {
    const ApiReply reply = call(path);
    EXPECT_EQ(error_of(reply), "Adresse inconnue.") << path;
    if (!reply.ok()) {
      EXPECT_EQ(reply.kind(), ErrKind::unknown_path) << path;
    }
  }
  // A route's own failure is an ordinary one, whatever its text.
  EXPECT_EQ(call("/api/key").kind(), ErrKind::failed);
}

TEST_F(RouterTest, StatusIsTheSameWhateverTheBody) {
  const std::string expected =
      R"({"claude_key":false,"dossier":")" + state_.dir.string() +
      R"(","key":false,"listen_model":"google/gemini-3.8-flash","ok":true,"version":"5.0"})";
  for (const Json& body : {Json(), Json::array({1}), Json{{"key", "x"}, {"extra", 1}}}) {
    auto reply = call("/api/status", body);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(write_json(reply.value()), expected);
  }
}

TEST_F(RouterTest, StatusShowsAFolderNameThatIsNotUtf8) {
  state_.dir = temp_.path() / "d\xFF";
  EXPECT_EQ(call("/api/status").value()["dossier"], (temp_.path() / "d\xEF\xBF\xBD").string());
}

TEST_F(RouterTest, FalKeyNeedsTenBytes) {
  const struct {
    Json body;
    bool stored;
  } cases[] = {
      {nullptr, false},
      {Json{{"key", 1234567890}}, false},
      {Json{{"key", "123456789"}}, false},
      {Json{{"key", "  123456789 \n"}}, false},
      {Json{{"key", "1234567890"}}, true},
      {Json{{"key", "ééééé"}}, true},  // five letters, ten bytes
  };
  for (const auto& c : cases) {
    auto reply = call("/api/key", c.body);
    EXPECT_EQ(reply.ok(), c.stored) << c.body;
    if (!c.stored) {
      EXPECT_EQ(reply.error(), "Cette clé paraît incomplète.");
    }
  }
  EXPECT_EQ(store_->read(KeyEntry::fal), "ééééé");
}

TEST_F(RouterTest, FalKeyIsStoredTrimmedAndShowsInStatus) {
  auto reply = call("/api/key", Json{{"key", " \n abcdefghijkl\r\n"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(write_json(reply.value()), R"({"ok":true})");
  EXPECT_EQ(store_->read(KeyEntry::fal), "abcdefghijkl");
  EXPECT_TRUE(std::filesystem::is_directory(state_.dir));
  EXPECT_EQ(call("/api/status").value()["key"], true);
  // Nothing of the key reaches the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(state_.dir));
}

TEST_F(RouterTest, KeysWithControlCharactersAreRefused) {
  EXPECT_EQ(error_of(call("/api/key", Json{{"key", "abcdef\r\nX-Evil: 1"}})),
            "Cette clé contient des caractères invalides.");
  EXPECT_EQ(error_of(call("/api/claude/key", Json{{"key", "sk-ant-0123456789\nabcdef"}})),
            "Cette clé contient des caractères invalides.");
  EXPECT_EQ(store_->read(KeyEntry::fal), std::nullopt);
  EXPECT_EQ(store_->read(KeyEntry::claude), std::nullopt);
}

TEST_F(RouterTest, StorageFailuresAreReported) {
  store_->refuse = true;
  EXPECT_EQ(error_of(call("/api/key", Json{{"key", "abcdefghijkl"}})), "Trousseau indisponible.");
  // A data folder that cannot be made: a file stands in its way.
  store_->refuse = false;
  std::ofstream(temp_.path() / "file") << "x";
  state_.dir = temp_.path() / "file" / "com.tarnwick.app";
  EXPECT_EQ(error_of(call("/api/key", Json{{"key", "abcdefghijkl"}})),
            "Un fichier est à la place d'un dossier du chemin (os error 20) : renomme ou déplace ce fichier, puis "
            "réessaie.");
  EXPECT_EQ(store_->read(KeyEntry::fal), std::nullopt);
}

TEST_F(RouterTest, ClaudeKeyForm) {
  const std::string refused = "Ce n'est pas une clé Claude : elle commence par « sk-ant- ».";
  const struct {
    std::string key;
    bool ok;
  } cases[] = {
      {"sk-ant-012345678901", false},  // 19 bytes
      {"sk-ant-0123456789012", true},  // 20 bytes
      {"SK-ANT-0123456789012", false},
      {"xx-ant-0123456789012", false},
  };
  for (const auto& c : cases) {
    auto reply = call("/api/claude/key", Json{{"key", c.key}});
    EXPECT_EQ(error_of(reply), c.ok ? "(ok)" : refused) << c.key;
  }
  EXPECT_EQ(store_->read(KeyEntry::claude), "sk-ant-0123456789012");
  EXPECT_EQ(write_json(call("/api/claude/key", Json{{"key", " sk-ant-0123456789012 "}}).value()),
            R"({"claude_key":true,"ok":true})");
  EXPECT_EQ(call("/api/status").value()["claude_key"], true);
}

TEST_F(RouterTest, EmptyClaudeKeyRemovesStoredKeyAndLegacyFile) {
  ASSERT_TRUE(call("/api/claude/key", Json{{"key", "sk-ant-0123456789012"}}).ok());
  std::ofstream(state_.dir / "claude.key") << "sk-ant-legacylegacylegacy";
  for (int round = 0; round < 2; ++round) {  // the second time there is nothing to remove
    auto reply = call("/api/claude/key", Json{{"key", " \n "}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(write_json(reply.value()), R"({"claude_key":false,"ok":true})");
  }
  EXPECT_EQ(store_->read(KeyEntry::claude), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(state_.dir / "claude.key"));
  EXPECT_EQ(call("/api/status").value()["claude_key"], false);
}

TEST_F(RouterTest, ALegacyClaudeKeyFolderCannotBeRemoved) {
  std::filesystem::create_directories(state_.dir / "claude.key");
  EXPECT_EQ(error_of(call("/api/claude/key", nullptr)),
            "Un dossier porte le nom du fichier (os error 21) : renomme ou déplace ce dossier, puis réessaie.");
  EXPECT_TRUE(std::filesystem::is_directory(state_.dir / "claude.key"));
}

TEST_F(RouterTest, AnEnvironmentClaudeKeyStillCountsAfterTheEmptyKey) {
  setenv("ANTHROPIC_API_KEY", "sk-ant-fromtheenvironment", 1);
  auto reply = call("/api/claude/key", Json{{"key", ""}});
  EXPECT_EQ(reply.value()["claude_key"], false);
  EXPECT_EQ(call("/api/status").value()["claude_key"], true);
}

}  // namespace
}  // namespace tw

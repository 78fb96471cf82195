// The library under concurrent requests (abrupt ends: sound_kill_test.cpp).
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "engine/fal_client.h"
#include "engine/router.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

constexpr const char* kSfx = "/fal-ai/elevenlabs/sound-effects/v2";

class SoundReliability : public SoundLibrary {
 protected:
  void SetUp() override {
    SoundLibrary::SetUp();
    use(fal);
  }

  // The sound-effect model and its result file, both served by one fake.
  static ScriptedReply model_reply(const FakeHttpService& service) {
    return {200, R"({"audio": {"url": ")" + service.url("files/boom.wav") + "\"}}"};
  }
  static ScriptedReply file_reply() { return {200, wav_file(), "audio/wav"}; }
  void use(FakeHttpService& service) {
    use_fal(service);
    service.reply("POST", kSfx, model_reply(service));
    service.reply("GET", "/files/boom.wav", file_reply());
  }

  // Runs n sound-effect requests at once; gives their replies.
  std::vector<ApiReply> sfx_at_once(int n, const std::function<void()>& meanwhile = {}) {
    std::vector<ApiReply> replies(n, Err{""});
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { replies[i] = route_api(state, {"/api/son/sfx", {{"prompt", "Boom"}}}); });
    if (meanwhile) meanwhile();
    for (auto& t : threads) t.join();
    return replies;
  }

  FakeHttpService fal;
};

TEST_F(SoundReliability, ConcurrentRequestsGetDistinctFilesAndRecords) {
  const auto replies = sfx_at_once(32);
  std::set<std::string> files;
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply.ok()) << reply.error();
    files.insert(reply.value()["file"].get<std::string>());
  }
  EXPECT_EQ(files.size(), 32u);
  const Json items = index();
  ASSERT_EQ(items.size(), 32u);
  for (const Json& item : items) {
    EXPECT_TRUE(files.count(item["file"].get<std::string>()));
    EXPECT_EQ(read_bytes(sons / item["file"].get<std::string>()), wav_file());
  }
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
}

// Neither the service call nor the download holds the library lock: every
// request is in flight at once, and the library lists meanwhile.
TEST_F(SoundReliability, SlowServicesNeverBlockTheLibrary) {
  for (const bool hold_download : {false, true}) {
    SCOPED_TRACE(hold_download ? "download" : "model call");
    FakeHttpService slow;
    use(slow);
    if (hold_download)
      slow.handle("GET", "/files/boom.wav", slow.held(file_reply()));
    else
      slow.handle("POST", kSfx, slow.held(model_reply(slow)));
    const size_t before = index().size();
    const auto replies = sfx_at_once(8, [&] {
      EXPECT_TRUE(slow.wait_for_requests(hold_download ? 16 : 8));
      EXPECT_TRUE(route_api(state, {"/api/son/list", nullptr}).ok());
      slow.release();
    });
    for (const auto& reply : replies) EXPECT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(index().size(), before + 8);
  }
}

}  // namespace
}  // namespace tw::test

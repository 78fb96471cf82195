// The library under concurrent requests and abrupt ends of the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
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
  static ScriptedReply file_reply() { return {200, "RIFF....WAVE", "audio/wav"}; }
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
    EXPECT_EQ(read_bytes(sons / item["file"].get<std::string>()), "RIFF....WAVE");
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

// A child files sounds and reports each answered one; once it has answered, it
// is killed at a random moment. The index must always parse and hold every
// sound reported.
class SoundLibraryKilled : public SoundLibrary {
  // A kill loses nothing that reached the page cache, so flushing to the disk
  // only slows this test down: a memory file system serves it when there is one.
  void SetUp() override {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
    SoundLibrary::SetUp();
  }
};

TEST_F(SoundLibraryKilled, NeverLosesAnAnsweredSound) {
  std::mt19937 random(12345);
  std::set<std::string> answered;
  // Each round forks the whole test process, which the sanitizers make slow.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 40;
#else
  constexpr int kRounds = 200;
#endif
  for (int round = 0; round < kRounds; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      for (int k = 0;; ++k) {
        const std::string name = "r" + std::to_string(round) + "_" + std::to_string(k);
        auto item = store_sound(state, data_url("audio/wav", "RIFF" + name), Json{{"name", name}});
        if (!item.ok()) _exit(3);
        const std::string line = item.value()["file"].get<std::string>() + "\n";
        if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
      }
    }
    close(report[1]);
    std::string lines;
    char buf[4096];
    while (lines.find('\n') == std::string::npos) {
      const ssize_t n = read(report[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << "the child ended before answering";
      lines.append(buf, n);
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 10000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, n);
    close(report[0]);
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      answered.insert(lines.substr(start, end - start));

    ASSERT_TRUE(parse_json(read_bytes(sons / "_index.json")).ok()) << round;
    std::set<std::string> listed;
    for (const Json& item : index()) listed.insert(item["file"].get<std::string>());
    for (const std::string& file : answered) ASSERT_TRUE(listed.count(file)) << file << " lost";
  }
  EXPECT_FALSE(fs::exists(sons / "_index.json.illisible-1"));
}

}  // namespace
}  // namespace tw::test

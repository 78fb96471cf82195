// The library after the process is killed at any step of a change: the next start
// finds every record's file, no file without a record and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "engine/fal_client.h"
#include "engine/router.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

constexpr const char* kListen = "/openrouter/router/audio";

// The child's hook: the process dies at the disk step numbered kKillAt.
int kill_at = 0;
int steps_seen = 0;
int kill_on_step(DiskStep, const char*) {
  if (++steps_seen == kill_at) raise(SIGKILL);
  return 0;
}

class SoundLibraryKilled : public SoundLibrary {
 protected:
  void SetUp() override {
    // A kill loses nothing that reached the page cache, so flushing to the disk
    // only slows these tests down: a memory file system serves them when there is one.
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
    SoundLibrary::SetUp();
  }

  // Runs `operation` in a child killed at its n-th disk step; true when the child
  // ran to its end instead (the step does not exist).
  static bool killed_at(int n, const std::function<bool()>& operation) {
    const pid_t child = fork();
    if (child == 0) {
      kill_at = n;
      set_disk_hook(&kill_on_step);
      _exit(operation() ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) { EXPECT_EQ(WEXITSTATUS(status), 0) << "the operation failed"; }
    return WIFSIGNALED(status);
  }

  // What a start-up finds: records and files agree, nothing temporary is left.
  std::set<std::string> files_after_restart() {
    auto restarted = open_app_state(state.dir);
    EXPECT_TRUE(restarted.ok());
    std::set<std::string> recorded;
    for (const Json& item : index()) {
      const std::string file = item["file"];
      EXPECT_TRUE(fs::is_regular_file(sons / file)) << file << " is recorded but gone";
      recorded.insert(file);
    }
    for (const auto& entry : fs::directory_iterator(sons)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '_') { EXPECT_TRUE(recorded.count(name)) << name << " has no record"; }
    }
    EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
    return recorded;
  }

  void fresh_library() {
    fs::remove_all(sons);
    fs::create_directories(sons);
    add_sound("vent.mp3", Json{{"prompt", "vent"}});
    add_sound("pluie.mp3", Json{{"prompt", "pluie"}});
  }

  // Kills the operation at each of its steps in turn, then once lets it finish.
  void kill_at_every_step(const std::function<bool()>& operation,
                          const std::set<std::string>& before, const std::set<std::string>& after) {
    for (int n = 1;; ++n) {
      fresh_library();
      const bool killed = killed_at(n, operation);
      const std::set<std::string> found = files_after_restart();
      if (killed) {
        EXPECT_TRUE(found == before || found == after) << "killed at step " << n;
        continue;
      }
      EXPECT_EQ(found, after) << "run to its end";
      EXPECT_GT(n, 3) << "the operation took almost no step";
      return;
    }
  }
};

TEST_F(SoundLibraryKilled, AtEveryStepOfAStoreARenameADeleteAndAJudgement) {
  const std::set<std::string> before = {"vent.mp3", "pluie.mp3"};
  kill_at_every_step(
      [&] { return store_sound(state, data_url("audio/wav", wav_file("x")), Json{{"name", "gong"}}).ok(); },
      before, {"vent.mp3", "pluie.mp3", "gong.wav"});
  kill_at_every_step(
      [&] { return route_api(state, {"/api/son/rename", {{"file", "vent.mp3"}, {"name", "tempete"}}}).ok(); },
      before, {"tempete.mp3", "pluie.mp3"});
  kill_at_every_step([&] { return route_api(state, {"/api/son/delete", {{"file", "vent.mp3"}}}).ok(); },
                     before, {"pluie.mp3"});

  FakeHttpService fal;
  use_fal(fal);
  fal.reply("POST", kListen, {200, R"({"output": "{\"score\": 7}"})"});
  kill_at_every_step([&] { return route_api(state, {"/api/son/ecouter", {{"file", "vent.mp3"}}}).ok(); },
                     before, before);
  EXPECT_EQ(index()[1]["avis"]["score"], 7.0);
}

TEST_F(SoundLibraryKilled, RecordsWithoutFilesAndFilesWithoutRecordsAreMadeToAgree) {
  add_sound("vent.mp3");
  add_sound("perdu.mp3");
  fs::remove(sons / "perdu.mp3");
  write_bytes(sons / "Trouvé.ogg", "OggS");
  write_bytes(sons / "notes.txt", "not a sound");
  write_bytes(sons / "_index.json.tmp", "left by an older version");
  ASSERT_TRUE(open_app_state(state.dir).ok());
  std::set<std::string> recorded;
  for (const Json& item : index()) recorded.insert(item["file"].get<std::string>());
  EXPECT_EQ(recorded, (std::set<std::string>{"vent.mp3", "Trouvé.ogg"}));
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{"_index.json.sans-fichier-1"});
  EXPECT_EQ(index()[0]["name"], "Trouvé");
  EXPECT_EQ(index()[0]["kind"], "bruitage");
  // The record whose file was gone is kept aside, not lost.
  EXPECT_EQ(parse_json(read_bytes(sons / "_index.json.sans-fichier-1")).value(),
            Json::parse(R"([{"file": "perdu.mp3", "name": "perdu"}])"));
  EXPECT_TRUE(fs::exists(sons / "notes.txt"));
}

TEST_F(SoundLibraryKilled, ADownloadInProgressIsNotADeadOne) {
  FakeHttpService slow;
  use_fal(slow);  // a file on the service's own host
  std::promise<void> started, finish;
  auto finished = finish.get_future().share();
  const std::string wav = wav_file("data");
  slow.handle("GET", "/boom.wav", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(wav.size(), "audio/wav", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write(wav.data(), 8);
        started.set_value();
        return true;
      }
      finished.wait();
      return sink.write(wav.data() + 8, wav.size() - 8);
    });
  });
  std::thread storing([&] { EXPECT_TRUE(store_sound(state, slow.url("boom.wav"), Json::object()).ok()); });
  started.get_future().wait();
  // Another span repairs the library while the download runs: it stays.
  EXPECT_TRUE(route_api(state, {"/api/son/list", nullptr}).ok());
  EXPECT_TRUE(open_app_state(state.dir).ok());
  finish.set_value();
  storing.join();
  EXPECT_EQ(index()[0]["file"], "son.wav");
  EXPECT_EQ(read_bytes(sons / "son.wav"), wav);
}

// A child files, renames and deletes sounds and reports each answered change; once
// it has answered, it is killed at a random moment. The next start must find the
// library consistent, with every answered change in it.
TEST_F(SoundLibraryKilled, RandomKillsNeverBreakTheLibrary) {
  std::mt19937 random(12345);
  std::set<std::string> present;
  // Each round forks the whole test process, which the sanitizers make slow.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 40;
#else
  constexpr int kRounds = 100;
#endif
  for (int round = 0; round < kRounds; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      const auto say = [&](const std::string& line) {
        if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
      };
      for (int k = 0;; ++k) {
        const std::string name = "r" + std::to_string(round) + "_" + std::to_string(k);
        auto item = store_sound(state, data_url("audio/wav", wav_file(name)), Json{{"name", name}});
        if (!item.ok()) _exit(3);
        const std::string file = item.value()["file"];
        // "~" before a change: until it is answered, the file may be under either name.
        say("+" + file + "\n~" + file + "\n");
        auto renamed = route_api(state, {"/api/son/rename", {{"file", file}, {"name", name + "b"}}});
        if (!renamed.ok()) _exit(5);
        const std::string now = renamed.value()["file"];
        say("+" + now + "\n");
        if (k % 2) continue;
        say("~" + now + "\n");
        if (!route_api(state, {"/api/son/delete", {{"file", now}}}).ok()) _exit(6);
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
    std::vector<std::string> said;
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      said.push_back(lines.substr(start, end - start));
    for (const std::string& line : said) {
      if (line[0] == '+') present.insert(line.substr(1));
      if (line[0] == '~') present.erase(line.substr(1));
    }

    const std::set<std::string> found = files_after_restart();
    for (const std::string& file : present) ASSERT_TRUE(found.count(file)) << file << " lost, round " << round;
    if (HasFailure()) return;
  }
  EXPECT_FALSE(fs::exists(sons / "_index.json.illisible-1"));
  EXPECT_FALSE(fs::exists(sons / "_index.json.sans-fichier-1"));
}

}  // namespace
}  // namespace tw::test

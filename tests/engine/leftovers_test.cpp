// Temporaries that a killed writer left behind go at the folder's next write or at
// the next start; those of a writer still at work stay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "engine/ai_memory.h"
#include "engine/app_state.h"
#include "engine/disk.h"
#include "engine/router.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

// Killing the process at the fsync step leaves the temporary on disk but never renamed, just as a
// writer killed mid-write would.
int kill_on_fsync(DiskStep step, const char*) {
  if (step == DiskStep::fsync) raise(SIGKILL);
  return 0;
}

// Runs `write` in a child killed once its temporary is written, before the rename.
void killed_while_writing(const std::function<void()>& write) {
  // The hook is set only in the child, so the kill stays there and the test process goes on
  // writing normally.
  const pid_t child = fork();
  if (child == 0) {
    set_disk_hook(&kill_on_fsync);
    write();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before its temporary was flushed";
}

// Temporaries are found by the .tmp- infix rather than by a suffix, since a random tag follows it,
// as in vivant.json.tmp-ABCDEF.
std::set<std::string> temporaries(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) out.insert(name);
  }
  return out;
}

class Leftovers : public SoundLibrary {
 protected:
  // With HOME pointed at the state folder and the OneDrive and USERPROFILE variables removed, the
  // test expects the drawings folder at Documents/Tarnwick/Dessins under that state folder.
  void SetUp() override {
    SoundLibrary::SetUp();
    for (const char* name : {"OneDrive", "OneDriveConsumer", "USERPROFILE"}) unsetenv(name);
    setenv("HOME", state.dir.c_str(), 1);
    drawings = state.dir / "Documents" / "Tarnwick" / "Dessins";
    memory = drawings / kMemoryFolder;
    fs::create_directories(memory);
  }
  ApiReply api(const std::string& path, Json body) { return route_api(state, {path, std::move(body)}); }
  Json put(const std::string& key) { return {{"op", "put"}, {"key", key}, {"data", {{"n", 1}}}}; }

  // A temporary held by a writer that lives: its file lock is taken.
  Fd live_temporary(const fs::path& path) {
    // The exclusive lock taken on a read-only descriptor is what marks this writer as alive, and
    // the returned Fd keeps holding it until it goes out of scope.
    write_bytes(path, "half");
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::flock(fd.get(), LOCK_EX), 0);
    return fd;
  }

  fs::path drawings, memory;
  static constexpr const char* kPicture =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
};

TEST_F(Leftovers, ADeadWritersTemporaryGoesAtTheFoldersNextWrite) {
  struct Case {
    fs::path folder;
    std::function<void()> write;
  };
  // There is one case per folder, each with its own write path: a drawing save, a memory put, and
  // a sound list that rewrites the index.
  const Case cases[] = {
      {drawings, [&] { (void)api("/api/perso/sauver", {{"image", kPicture}, {"name", "d"}}); }},
      {memory, [&] { (void)api("/api/perso/memoire", put("k")); }},
      {sons, [&] {
         // Records kept aside: written with a record whose file is gone.
         write_bytes(sons / "_index.json", R"([{"file": "parti.mp3"}])");
         (void)api("/api/son/list", nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.filename().string());
    killed_while_writing(c.write);
    ASSERT_EQ(temporaries(c.folder).size(), 1u);
    // The living temporary is made after the dead one and held across the next write, which must
    // then remove only the unlocked temporary.
    const Fd held = live_temporary(c.folder / "vivant.json.tmp-ABCDEF");
    c.write();
    EXPECT_EQ(temporaries(c.folder), std::set<std::string>{"vivant.json.tmp-ABCDEF"});
  }
}

TEST_F(Leftovers, ADeadWritersTemporaryGoesAtTheNextStart) {
  killed_while_writing([&] { (void)api("/api/perso/sauver", {{"image", kPicture}, {"name", "d"}}); });
  killed_while_writing([&] { (void)api("/api/perso/memoire", put("k")); });
  write_bytes(sons / "_index.json", R"([{"file": "parti.mp3"}])");
  killed_while_writing([&] { (void)api("/api/son/list", nullptr); });
  ASSERT_EQ(temporaries(drawings).size() + temporaries(memory).size() + temporaries(sons).size(), 3u);
  // Opening the state again, with no write in any folder, is what clears all three dead
  // temporaries.
  ASSERT_TRUE(open_app_state(state.dir).ok());
  EXPECT_TRUE(temporaries(drawings).empty());
  EXPECT_TRUE(temporaries(memory).empty());
  EXPECT_TRUE(temporaries(sons).empty());
}

}  // namespace
}  // namespace tw::test

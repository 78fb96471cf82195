// A fresh data folder with its "sons" library for each sound test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/app_state.h"
#include "engine/disk.h"
#include "engine/json.h"
#include "engine/sound_index.h"
#include "engine/sound_library.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/temp_dir.h"

namespace tw::test {

namespace fs = std::filesystem;

// A route's reply as a client reads it: written, then read back (a listing comes
// already written).
inline Json as_read(const Json& reply) { return parse_json(write_json(reply)).value(); }

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The "_" files of the folder other than the index and its lock.
inline std::vector<std::string> stray_internal_files(const fs::path& sons) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(sons)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '_' && name != "_index.json" && name != "_index.json.lock" &&
        name != "_corbeille")
      out.push_back(name);
  }
  return out;
}

inline void break_lock(const AppState& state) {
  try {
    auto guard = state.index_lock->acquire();
    throw 1;
  } catch (int) {
  }
}

// Fails every disk step of one kind on the file whose path ends with `suffix`, `times` times
// (or always), with `error`; the seam is cleared when it goes.
class FailDisk {
 public:
  FailDisk(DiskStep step, std::string suffix, int error, int times = -1) {
    rule() = {step, std::move(suffix), error, times};
    set_disk_hook(&hook);
  }
  ~FailDisk() { set_disk_hook(nullptr); }
  FailDisk(const FailDisk&) = delete;
  FailDisk& operator=(const FailDisk&) = delete;

 private:
  struct Rule {
    DiskStep step;
    std::string suffix;
    int error;
    int times;
  };
  static Rule& rule() {
    static Rule r{};
    return r;
  }
  static int hook(DiskStep step, const char* path) {
    Rule& r = rule();
    // The file itself, or the temporary it is written through.
    const std::string_view p(path);
    const bool named = p.ends_with(r.suffix) || p.find(r.suffix + ".tmp-") != std::string_view::npos;
    if (step != r.step || r.times == 0 || !named) return 0;
    if (r.times > 0) --r.times;
    return r.error;
  }
};

class SoundLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>();
    state.dir = temp_->path();
    sons = state.dir / "sons";
    fs::create_directories(sons);
  }

  // A sound file in "sons" with its record at the head of the index.
  void add_sound(const std::string& file, Json record = Json::object()) {
    auto span = LibrarySpan::changing(state);
    ASSERT_TRUE(span.ok()) << span.error();
    write_bytes(sons / file, "ID3 sound");
    record["file"] = file;
    record["name"] = fs::path(file).stem().string();
    auto items = span.value().items();
    ASSERT_TRUE(items.ok()) << items.error();
    items.value().insert(items.value().begin(), record);
    ASSERT_TRUE(span.value().save(items.value()).ok());
  }

  Json index() {
    auto reading = LibrarySpan::reading(state);
    EXPECT_TRUE(reading.ok()) << reading.error();
    if (!reading.ok()) return Json();
    auto items = reading.value().items();
    EXPECT_TRUE(items.ok()) << items.error();
    return items.ok() ? Json(items.value()) : Json();
  }

  // fal.ai calls go to the fake, with a key.
  static void use_fal(const FakeHttpService& fal) {
    setenv("FAL_KEY", "test-key", 1);
    setenv("FAL_BASE", fal.base().c_str(), 1);
  }

  std::unique_ptr<TempDir> temp_;
  AppState state;
  fs::path sons;
};

}  // namespace tw::test

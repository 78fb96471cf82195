// build/bench/sound_index_bench: the sound index under sizes a user never reaches.
// 1. Listing a 60 MiB index, of records and of tiny values, and a 30 MiB one of
//    records: time and peak memory.
// 2. The repair of 5k to 80k sound files without records, and as many records
//    without files: time of the listing that repairs them.
// Each case runs in a child process of its own, so its peak memory is its own, and
// is stopped after a minute.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "engine/app_state.h"
#include "engine/router.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr unsigned kLimitSeconds = 60;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `prepare` then times `measure` in a child; prints the time and the child's peak.
const char* only = nullptr;  // the first argument: run only the cases whose label starts so

void run_case(const char* label, const std::function<void(const fs::path&)>& prepare) {
  if (only && !std::string_view(label).starts_with(only)) return;
  tw::test::TempDir data;
  const fs::path sons = data.path() / "sons";
  fs::create_directories(sons);
  prepare(sons);
  const pid_t child = fork();
  if (child == 0) {
    alarm(kLimitSeconds);
    tw::AppState state{data.path()};
    const auto start = steady_clock::now();
    auto listed = tw::route_api(state, {"/api/son/list", nullptr});
    const double secs = duration<double>(steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-44s %8.2f s  peak %7.0f MiB  %s\n", label, secs, usage.ru_maxrss / 1024.0,
                listed.ok() ? ("listed " + std::to_string(tw::parse_json(tw::write_json(listed.value())).value()["items"].size())).c_str()
                            : listed.error().substr(0, 60).c_str());
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) std::printf("%-44s  over %u s (stopped)\n", label, kLimitSeconds);
}

// Records of one sound file, "s.mp3", so that only reading is measured, not a repair.
std::string records_index(std::size_t bytes) {
  std::string out = "[";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ",";
    out += R"({"created":"1","duration":null,"engine":"eleven","file":"s.mp3","kind":"bruitage",)"
           R"("loop":false,"name":"s","prompt":"a short chime number )" + std::to_string(i) + R"("})";
  }
  return out + "]";
}

std::string tiny_values_index(std::size_t bytes) {
  std::string out = "[";
  while (out.size() < bytes) out += "[],";
  return out + "[]]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) only = argv[1];
  constexpr std::size_t k60MiB = 60u << 20;
  run_case("60 MiB index of records", [](const fs::path& sons) {
    write_text(sons / "s.mp3", "ID3");
    write_text(sons / "_index.json", records_index(k60MiB));
  });
  run_case("60 MiB index of tiny values", [](const fs::path& sons) {
    write_text(sons / "_index.json", tiny_values_index(k60MiB));
  });
  run_case("30 MiB index of records", [](const fs::path& sons) {
    write_text(sons / "s.mp3", "ID3");
    write_text(sons / "_index.json", records_index(30u << 20));
  });
  for (const std::size_t n : {5000u, 10000u, 20000u, 40000u, 80000u}) {
    const std::string files = std::to_string(n) + " files without records";
    run_case(files.c_str(), [n](const fs::path& sons) {
      for (std::size_t i = 0; i < n; ++i) write_text(sons / ("s" + std::to_string(i) + ".mp3"), "ID3");
    });
    const std::string records = std::to_string(n) + " records without files";
    run_case(records.c_str(), [n](const fs::path& sons) {
      std::string index = "[";
      for (std::size_t i = 0; i < n; ++i)
        index += (i ? "," : "") + std::string(R"({"file":"gone)") + std::to_string(i) + R"(.mp3"})";
      write_text(sons / "_index.json", index + "]");
    });
  }
  return 0;
}

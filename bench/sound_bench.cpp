// build/bench/sound_bench: the sound library against a slow fake fal.ai.
// 1. Eight sound effects asked at once of a model that answers after 3 s finish
//    in about 3 s, and the library lists meanwhile.
// 2. Storing a 250 MiB sound keeps the resident memory within 64 MiB of idle.
// Exits with 1 when a goal is missed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/router.h"
#include "support/fake_http_service.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;
using tw::test::FakeHttpService;

// The fake's POST route for this path is replaced by each test in turn.
constexpr const char* kSfx = "/fal-ai/elevenlabs/sound-effects/v2";

// A figure of /proc/self/status, in MiB.
double status_mib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The figure is in kB, so 2048 kB reads as 2.0 MiB. A missing field gives 0.
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

double seconds_since(steady_clock::time_point start) {
  return duration<double>(steady_clock::now() - start).count();
}

// Each model call is held 3 s. Served one at a time, eight would take about 24 s, hence the 4.5 s
// bound.
bool concurrent_requests(const tw::AppState& state, FakeHttpService& fal) {
  fal.handle("POST", kSfx, [&](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(seconds(3));
    response.set_content(R"({"audio": {"url": ")" + fal.url("small.wav") + "\"}}", "application/json");
  });
  fal.reply("GET", "/small.wav", {200, "RIFF....WAVE", "audio/wav"});
  const auto start = steady_clock::now();
  std::vector<std::thread> jobs;
  // Atomic, as the eight threads add to it at once; `!ok()` adds 1 per failure.
  std::atomic<int> failed = 0;
  for (int i = 0; i < 8; ++i) {
    jobs.emplace_back([&] { failed += !tw::route_api(state, {"/api/son/sfx", {{"prompt", "Boom"}}}).ok(); });
  }
  // The listing starts only once all eight calls are held by the fake, so it is timed while they
  // wait.
  fal.wait_for_requests(8);
  const auto list_start = steady_clock::now();
  const bool listed = tw::route_api(state, {"/api/son/list", nullptr}).ok();
  const double list_time = seconds_since(list_start);
  for (auto& job : jobs) job.join();
  const double total = seconds_since(start);
  std::printf("8 sound effects at once, model answering after 3 s: %.2f s (goal: about 3 s)\n", total);
  std::printf("list while they wait: %.1f ms\n", list_time * 1000);
  return failed == 0 && listed && total < 4.5 && list_time < 0.5;
}

bool large_sound(const tw::AppState& state, FakeHttpService& fal) {
  constexpr std::size_t kSize = 250u << 20;
  fal.handle("POST", kSfx, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"audio": {"url": ")" + fal.url("large.wav") + "\"}}", "application/json");
  });
  // The sound is streamed, 250 MiB of 'R'.
  fal.handle("GET", "/large.wav", FakeHttpService::stream_bytes(kSize, 'R'));
  // Idle is taken before the reset, so the peak is measured against what was resident before
  // storing.
  const double idle = status_mib("VmRSS");
  // Writing 5 sets VmHWM back to the current resident size, so the later VmHWM is this store's
  // peak.
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
  const auto start = steady_clock::now();
  const bool stored = tw::route_api(state, {"/api/son/sfx", {{"prompt", "Long"}}}).ok();
  const double peak = status_mib("VmHWM");
  std::printf("250 MiB sound stored in %.2f s; resident memory %.1f MiB above idle (goal: under 64)\n",
              seconds_since(start), peak - idle);
  return stored && peak - idle < 64;
}

}  // namespace

int main() {
  tw::test::TempDir data;
  tw::AppState state{data.path()};
  FakeHttpService fal;
  // FAL_KEY and FAL_BASE are set in this process's environment before either test, pointing at the
  // fake.
  setenv("FAL_KEY", "bench-key", 1);
  setenv("FAL_BASE", fal.base().c_str(), 1);
  // Both tests run even if the first fails, since each result is kept apart.
  const bool concurrent = concurrent_requests(state, fal);
  const bool large = large_sound(state, fal);
  return concurrent && large ? 0 : 1;
}

// build/bench/sound_list_bench: "/api/son/list" over a library of 20 000 sounds, as
// the server answers it (the route, then its reply written as JSON): the first
// listing, the next ones while the folder has not changed (a moment apart, as a
// user lists), and those after a sound was added, then removed, by hand; then as a
// client of build/tarnwick --serve receives it (run from the checkout), one client
// at a time and eight at once. Goals while nothing changed: at most 50 ms for one
// client, 200 ms for eight at once.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/app_state.h"
#include "engine/json.h"
#include "engine/router.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kSounds = 20000;

void list(const tw::AppState& state, const char* label) {
  std::this_thread::sleep_for(milliseconds(150));
  const auto start = steady_clock::now();
  auto listed = tw::route_api(state, {"/api/son/list", nullptr});
  const auto routed = steady_clock::now();
  const std::size_t bytes = listed.ok() ? tw::write_json(listed.value()).size() : 0;
  const auto written = steady_clock::now();
  std::printf("%-40s %7.1f ms (route %6.1f, JSON %5.1f)  %s, %zu bytes\n", label,
              duration<double, std::milli>(written - start).count(),
              duration<double, std::milli>(routed - start).count(),
              duration<double, std::milli>(written - routed).count(),
              listed.ok() ? (std::to_string(tw::parse_json(tw::write_json(listed.value())).value()["items"].size()) + " listed").c_str()
                          : listed.error().substr(0, 60).c_str(),
              bytes);
}

// One listing over HTTP, from the request sent to the whole reply received.
double fetch_ms(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60);
  const auto start = steady_clock::now();
  auto reply = client.Get("/api/son/list");
  const auto end = steady_clock::now();
  if (!reply || reply->status != 200 || reply->body.size() < 1000000) std::printf("listing failed\n");
  return duration<double, std::milli>(end - start).count();
}

void over_http(const fs::path& xdg) {
  tw::test::ServeProcess serve({"XDG_DATA_HOME=" + xdg.string()});
  const int port = serve.port();
  fetch_ms(port);  // the first listing reads and keeps the index
  std::vector<double> one;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(milliseconds(150));
    one.push_back(fetch_ms(port));
  }
  std::sort(one.begin(), one.end());
  std::printf("%-40s %7.1f ms median, %.1f to %.1f ms\n", "over HTTP, one client", one[one.size() / 2], one.front(),
              one.back());
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(milliseconds(150));
    std::vector<std::future<double>> clients;
    const auto start = steady_clock::now();
    for (int i = 0; i < 8; ++i) clients.push_back(std::async(std::launch::async, fetch_ms, port));
    double slowest = 0;
    for (auto& c : clients) slowest = std::max(slowest, c.get());
    const double all = duration<double, std::milli>(steady_clock::now() - start).count();
    std::printf("%-40s %7.1f ms the slowest, %.1f ms all\n", "over HTTP, eight clients at once", slowest, all);
  }
}

}  // namespace

int main() {
  tw::test::TempDir data;
  const fs::path sons = data.path() / "com.tarnwick.app" / "sons";
  fs::create_directories(sons);
  std::string index = "[";
  for (int i = 0; i < kSounds; ++i) {
    const std::string file = "son_" + std::to_string(i) + ".mp3";
    std::ofstream(sons / file, std::ios::binary) << "ID3";
    if (i) index += ",";
    index += R"({"created":"1700000000","duration":2.5,"engine":"elevenlabs-sfx","file":")" + file +
             R"(","kind":"bruitage","loop":false,"name":"son_)" + std::to_string(i) +
             R"(","prompt":"un petit carillon clair, numéro )" + std::to_string(i) + R"("})";
  }
  std::ofstream(sons / "_index.json", std::ios::binary) << index << "]";
  tw::AppState state{data.path() / "com.tarnwick.app"};
  // A listing kept within 0.1 s of a change (the repair's own) cannot trust the folder's
  // times alone: the next one compares the folder's entries too.
  list(state, "first listing");
  for (int i = 0; i < 5; ++i) list(state, "again, nothing changed");
  std::ofstream(sons / "ajout.mp3", std::ios::binary) << "ID3";
  list(state, "after a sound added by hand");
  list(state, "again, kept one checked by its entries");
  list(state, "again, nothing changed");
  fs::remove(sons / "son_7.mp3");
  list(state, "after a sound removed by hand");
  list(state, "again, kept one checked by its entries");
  list(state, "again, nothing changed");
  over_http(data.path());
  return 0;
}

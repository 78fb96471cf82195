// build/bench/body_memory_bench: what build/tarnwick --serve takes, resident, for
// one 150 MiB body of many small values ("[1,1,…]", "[[],[],…]"), for a picture of
// the same size sent to the picture routes, and for service replies that unpack
// into many small values; for four reads of a memory record that is a link to
// /dev/zero and of one that is a 300 MiB file (not JSON), and for the listening of a 64 MiB and a 280 MiB sound: its peak over the start, and
// what stays once answered.
// Run from the checkout (it starts build/tarnwick, or $TARNWICK_BUILD_DIR/tarnwick).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::uint64_t status_mib(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) >> 10;
  }
  return 0;
}

std::string repeated(const std::string& item, std::size_t bytes) {
  std::string text = "[";
  text.reserve(bytes + item.size() + 2);
  while (text.size() < bytes) text += item + ",";
  text.back() = ']';
  return text;
}

// A fal.ai stand-in: every model answers `reply`, and names a small PNG it serves.
struct FakeFal {
  explicit FakeFal(std::string reply) {
    fal.reply("GET", "/r/out.png", {200, std::string("\x89PNG\r\n\x1a\n", 8) + "pixels", "image/png"});
    if (reply.empty()) reply = R"({"images":[{"url":")" + fal.url("r/out.png") + "\"}]}";
    for (const char* model : {"fal-ai/birefnet/v2", "fal-ai/flux/schnell", "openrouter/router/audio"}) {
      fal.reply("POST", std::string("/") + model, {200, reply, "application/json"});
    }
  }
  tw::test::FakeHttpService fal;
};

const char* only = nullptr;  // the first argument: run only the cases whose label starts so

// What the data and home folders hold before the server starts.
using Prepare = std::function<void(const std::filesystem::path& data, const std::filesystem::path& home)>;

void measure(const char* what, const char* path, const std::string& body, const std::string& reply = {},
             const Prepare& prepare = {}, int times = 1) {
  if (only && !std::string_view(what).starts_with(only)) return;
  tw::test::TempDir data, home;
  if (prepare) prepare(data.path() / "com.tarnwick.app", home.path());
  FakeFal fake(reply);
  tw::test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "HOME=" + home.path().string(),
                                "FAL_KEY=bench-key", "FAL_BASE=" + fake.fal.base(), "DISPLAY="});
  const int port = serve.port();
  const std::uint64_t start = status_mib(serve.pid(), "VmRSS");
  std::optional<tw::test::RawResponse> answer;
  for (int i = 0; i < times; ++i) {
    tw::test::RawConnection raw(port);
    raw.send(tw::test::request_head("POST", path, port,
                                    "Content-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n"));
    raw.send(body);
    answer = raw.read_response(600s);
  }
  const std::uint64_t peak = status_mib(serve.pid(), "VmHWM");
  const std::uint64_t after = status_mib(serve.pid(), "VmRSS");
  std::printf("%-34s %4zu MiB: status %d, peak +%llu MiB, after +%llu MiB\n", what, body.size() >> 20,
              answer ? answer->status : 0, static_cast<unsigned long long>(peak - start),
              static_cast<unsigned long long>(after > start ? after - start : 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) only = argv[1];
  constexpr std::size_t kBytes = 150ull << 20;
  measure("[1,1,…]", "/api/key", repeated("1", kBytes));
  measure("[[],[],…]", "/api/key", repeated("[]", kBytes));
  const std::string picture = "data:image/png;base64," + std::string(kBytes, 'A');
  measure("picture data URL", "/api/key", R"({"key":")" + picture + "\"}");
  measure("picture to /api/perso/sauver", "/api/perso/sauver", R"({"image":")" + picture + "\"}");
  measure("picture to /api/perso/detourer", "/api/perso/detourer", R"({"image":")" + picture + "\"}");
  // The reply is packed on the wire when asked for gzip: 60 MiB of it is some 60 KB.
  measure("fal.ai reply [[],[],…] 60 MiB", "/api/perso/image", R"({"prompt":"chat"})",
          repeated("[]", 60ull << 20));
  measure("memory record linked to /dev/zero x4", "/api/perso/memoire", R"({"key":"k"})", {},
          [](const std::filesystem::path&, const std::filesystem::path& home) {
            const auto folder = home / "Documents" / "Tarnwick" / "Dessins" / ".memoire";
            std::filesystem::create_directories(folder);
            std::filesystem::create_symlink("/dev/zero", folder / "k.json");
          }, 4);
  measure("memory record of 300 MiB", "/api/perso/memoire", R"({"key":"k"})", {},
          [](const std::filesystem::path&, const std::filesystem::path& home) {
            const auto folder = home / "Documents" / "Tarnwick" / "Dessins" / ".memoire";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "k.json") << std::string(300ull << 20, 'z');
          });
  for (const std::uint64_t mib : {64ull, 280ull}) {
    const std::string what = "listening of a " + std::to_string(mib) + " MiB sound";
    measure(what.c_str(), "/api/son/ecouter", R"({"file":"long.wav"})", R"({"output":"{\"score\":7}"})",
            [mib](const std::filesystem::path& data, const std::filesystem::path&) {
              std::filesystem::create_directories(data / "sons");
              std::ofstream(data / "sons" / "long.wav") << "RIFF" << std::string((mib << 20) - 4, 'w');
            });
  }
  return 0;
}

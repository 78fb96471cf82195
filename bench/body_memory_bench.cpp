// build/bench/body_memory_bench: what build/tarnwick --serve takes, resident, for
// one 150 MiB body of many small values ("[1,1,…]", "[[],[],…]") and for a picture
// of the same size: its peak over the start, and what stays once it is answered.
// Run from the checkout (it starts build/tarnwick, or $TARNWICK_BUILD_DIR/tarnwick).
#include <cstdio>
#include <fstream>
#include <string>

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

void measure(const char* what, const std::string& body) {
  tw::test::TempDir data;
  tw::test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "DISPLAY="});
  const int port = serve.port();
  const std::uint64_t start = status_mib(serve.pid(), "VmRSS");
  tw::test::RawConnection raw(port);
  raw.send(tw::test::request_head("POST", "/api/key", port,
                                  "Content-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n"));
  raw.send(body);
  auto reply = raw.read_response(600s);
  const std::uint64_t peak = status_mib(serve.pid(), "VmHWM");
  const std::uint64_t after = status_mib(serve.pid(), "VmRSS");
  std::printf("%-22s %4zu MiB: status %d, peak +%llu MiB, after +%llu MiB\n", what, body.size() >> 20,
              reply ? reply->status : 0, static_cast<unsigned long long>(peak - start),
              static_cast<unsigned long long>(after > start ? after - start : 0));
}

}  // namespace

int main() {
  constexpr std::size_t kBytes = 150ull << 20;
  measure("[1,1,…]", repeated("1", kBytes));
  measure("[[],[],…]", repeated("[]", kBytes));
  measure("picture data URL", R"({"key":"data:image/png;base64,)" + std::string(kBytes, 'A') + "\"}");
  return 0;
}

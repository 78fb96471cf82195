// build/bench/serve_faults_bench [reader-seconds] [flood-seconds]: build/tarnwick --serve
// (or $TARNWICK_BUILD_DIR/tarnwick) against what breaks a server's sockets, each case on
// a fresh process, loopback only: bursts of short connections, clients that stop
// reading (CPU and descriptors after reader-seconds, default 120), heads split across
// writes, half-closed clients, refusals, "/api/status" latency under a flood of 16
// threads, and keep-alive requests per second.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;
using tw::test::RawConnection;
using tw::test::request_head;

// A fresh server per case: its temporary folder serves as both data and home folder, and FAL_BASE
// points at loopback port 9, so nothing leaves the machine. `data` is declared before `process`,
// so its path exists when the process starts, and the process ends before the folder is removed.
struct Serve {
  tw::test::TempDir data;
  tw::test::ServeProcess process{{"XDG_DATA_HOME=" + data.path().string(), "HOME=" + data.path().string(),
                                  "FAL_KEY=fal-test-key", "FAL_BASE=http://127.0.0.1:9/", "DISPLAY="}};
  int port() const { return process.port(); }
};

// Counts the entries of /proc/<pid>/fd. Errors are reported through `ec` rather than thrown: if
// the folder cannot be opened the count is 0, and a failure midway stops at what was counted.
std::size_t descriptors(int pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// utime + stime of the process, in seconds.
double cpu_seconds(int pid) {
  // The whole stat line is read, because the command name in parentheses may hold spaces or ')'
  // itself.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // Cuts after the last ')' plus the following space, so the first token read is field 3; fields
  // 14 and 15 are then utime and stime in clock ticks.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  // Ticks to seconds, e.g. 250 ticks at 100 ticks per second give 2.5 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The status of the one reply to `pieces` sent one write each, or 0 without one.
int status_of(int port, const std::vector<std::string>& pieces, bool half_close = false) {
  // Each piece goes out in its own write, 30 ms after the last, so the server is likely to receive
  // the head in as many reads.
  RawConnection raw(port);
  for (const auto& p : pieces) {
    raw.send(p);
    std::this_thread::sleep_for(30ms);
  }
  // With `half_close`, the write side is shut only after the last piece, so the server sees end of
  // input while the reply is still owed.
  if (half_close) raw.shut_write();
  auto reply = raw.read_response(3s);
  return reply ? reply->status : 0;
}

// One line per reply: status, whether the body is JSON, whether both X-Content-Type-Options and
// X-Frame-Options are set, and the first 90 bytes of the body; "no reply" after 3 s of silence.
std::string describe(int port, const std::string& request) {
  RawConnection raw(port);
  raw.send(request);
  auto reply = raw.read_response(3s);
  if (!reply) return "no reply";
  const bool json = reply->header("Content-Type").starts_with("application/json");
  const bool ours = !reply->header("X-Content-Type-Options").empty() && !reply->header("X-Frame-Options").empty();
  return std::to_string(reply->status) + (json ? " JSON " : " not JSON ") + (ours ? "with" : "without") +
         " our headers: " + reply->body.substr(0, 90);
}

bool status_answers(int port) { return status_of(port, {request_head("GET", "/api/status", port)}) == 200; }

// 16 threads for `seconds`, each running `one` in a loop; the number of runs.
template <class F>
long flood(double seconds, F one) {
  // Threads check the clock only before each run, so a run begun just before `until` still
  // completes and is counted.
  std::atomic<long> count{0};
  std::vector<std::thread> threads;
  const auto until = steady_clock::now() + duration<double>(seconds);
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      while (steady_clock::now() < until) {
        one();
        ++count;
      }
    });
  for (auto& t : threads) t.join();
  return count;
}

// Two rounds, each on a fresh server: connections closed at once, then connections that send half
// a head and close. Descriptors at rest are taken before the flood and compared after a 1 s pause.
void bursts(double seconds) {
  for (const bool half : {false, true}) {
    Serve s;
    const int port = s.port();
    const std::size_t rest = descriptors(s.process.pid());
    const long n = flood(seconds, [&] {
      RawConnection raw(port);
      if (half) raw.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:");
    });
    std::this_thread::sleep_for(1s);
    std::printf("1. %s for %.0f s: %ld connections; then /api/status %s; descriptors %zu (at rest %zu)\n",
                half ? "half heads" : "connect and close", seconds, n,
                status_answers(port) ? "answers" : "DOES NOT answer", descriptors(s.process.pid()), rest);
  }
}

void stopped_readers(double seconds) {
  Serve s;
  const int port = s.port();
  const std::size_t rest = descriptors(s.process.pid());
  std::string pipelined;
  // 2000 requests in one string, so the replies owed far outnumber what the clients will ever
  // read.
  for (int i = 0; i < 2000; ++i) pipelined += request_head("GET", "/index.html", port);
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawConnection>(port));
    readers.back()->send_some(pipelined);
  }
  // Nothing is read from the four connections during the wait. The figure is CPU per wall second,
  // e.g. 1.2 s of CPU over 120 s prints 0.010 of a core.
  const double cpu0 = cpu_seconds(s.process.pid());
  const auto start = steady_clock::now();
  std::this_thread::sleep_for(duration<double>(seconds));
  const double cpu = cpu_seconds(s.process.pid()) - cpu0;
  const double wall = duration<double>(steady_clock::now() - start).count();
  std::printf("2. 4 pipelining clients that stop reading, after %.0f s: %.3f of a core; descriptors %zu (at rest %zu)\n",
              seconds, cpu / wall, descriptors(s.process.pid()), rest);
}

void split_heads() {
  Serve s;
  const int port = s.port();
  // Five ways of cutting the same head: line by line; after the LF with the "H" of Host kept on
  // the first write; between CR and LF of the final blank line; a leading CRLF as its own write;
  // and a leading CRLF in the same write.
  const std::string line = "GET /api/status HTTP/1.1\r\n", host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::printf("3. one line per write: %d; split after a LF: %d; split inside a CRLF: %d; CRLF before, apart: %d; "
              "CRLF before, with it: %d\n",
              status_of(port, {line, host, "\r\n"}), status_of(port, {line + "H", host.substr(1) + "\r\n"}),
              status_of(port, {line + host + "\r", "\n"}), status_of(port, {"\r\n", line + host + "\r\n"}),
              status_of(port, {"\r\n" + line + host + "\r\n"}));
}

void half_closes() {
  Serve s;
  const int port = s.port();
  const std::string status = request_head("GET", "/api/status", port);
  RawConnection five(port);
  std::string pipelined;
  for (int i = 0; i < 5; ++i) pipelined += status;
  // Five pipelined statuses, then SHUT_WR: `read_all` collects until close or 3 s, and the replies
  // parsed from it are counted.
  five.send(pipelined);
  five.shut_write();
  const std::size_t replies = tw::test::parse_responses(five.read_all(3s)).size();
  const std::string body = R"({"key":"probe","op":"put","data":{"a":1}})";
  // A memory record write, sent whole and then half-closed, to see whether a POST is still
  // answered after end of input.
  const int memory = status_of(port,
                               {request_head("POST", "/api/perso/memoire", port,
                                             "Content-Type: application/json\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\n") +
                                body},
                               true);
  std::printf("4. then SHUT_WR: a status %d; 5 pipelined statuses, %zu replies; a memory record %d\n",
              status_of(port, {status}, true), replies, memory);
}

void refusals() {
  Serve s;
  const int port = s.port();
  std::string lines;
  // 4000 tiny header lines, about 40 KB, within one head.
  for (int i = 0; i < 4000; ++i) lines += "X-" + std::to_string(i) + ": a\r\n";
  std::printf("5. 4000 short lines (%zu bytes): %s\n", lines.size(),
              describe(port, request_head("GET", "/api/status", port, lines)).c_str());
  // The largest 64-bit Content-Length, with no body sent.
  std::printf("5. Content-Length 18446744073709551615: %s\n",
              describe(port, request_head("POST", "/api/key", port,
                                          "Content-Type: application/json\r\nContent-Length: 18446744073709551615\r\n"))
                  .c_str());
  std::printf("5. GET /api/nope: %s\n", describe(port, request_head("GET", "/api/nope", port)).c_str());
  std::printf("5. HTTP/9.9: %s\n",
              describe(port, "GET /api/status HTTP/9.9\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n").c_str());
}

// The flood: connections opened and closed at once, or each sending a status request
// and closing without reading its reply.
void status_under_flood(double seconds, bool requests) {
  Serve s;
  const int port = s.port();
  std::vector<double> took;
  std::atomic<bool> done{false};
  // The probe runs every 20 ms beside the flood. A failure is stored as 1e6 ms, so it sorts last
  // and is counted by equality. `took` is read only after `join`.
  std::thread probe([&] {
    while (!done) {
      const auto start = steady_clock::now();
      const bool ok = status_answers(port);
      took.push_back(ok ? duration<double, std::milli>(steady_clock::now() - start).count() : 1e6);
      std::this_thread::sleep_for(20ms);
    }
  });
  const std::string status = request_head("GET", "/api/status", port);
  const long n = flood(seconds, [&] {
    RawConnection raw(port);
    if (requests) raw.send(status);
  });
  done = true;
  probe.join();
  std::sort(took.begin(), took.end());
  // Index size*99/100, capped at the last: 500 probes read index 495. With enough failures the p99
  // shows 1e6.
  const double p99 = took.empty() ? 0 : took[std::min(took.size() - 1, took.size() * 99 / 100)];
  const long failed = std::count(took.begin(), took.end(), 1e6);
  std::printf("6. /api/status while 16 threads flood (%ld connections%s): p99 %.1f ms of %zu, %ld failed; "
              "descriptors after %zu\n",
              n, requests ? ", a status each, closed unread" : " opened and closed", p99, took.size(), failed,
              descriptors(s.process.pid()));
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered output, so each case's line appears as soon as it ends, even when piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // `atof` gives 0 for text that is not a number, and the case then runs for 0 s.
  const double reader_seconds = argc > 1 ? std::atof(argv[1]) : 120;
  const double flood_seconds = argc > 2 ? std::atof(argv[2]) : 15;
  bursts(flood_seconds);
  split_heads();
  half_closes();
  refusals();
  status_under_flood(flood_seconds, false);
  status_under_flood(flood_seconds, true);
  // Kept last, as it waits reader-seconds (120 by default).
  stopped_readers(reader_seconds);
  return 0;
}

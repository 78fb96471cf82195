// build/bench/drop_bench [files] [KiB]: what the window's host takes, resident, to turn a
// drop of many files (10 000 of 20 KiB unless told) into the page's drop event: the
// peak over what it held before, and the event's size.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>

#include "host/file_drop.h"
#include "support/temp_dir.h"

namespace {

std::uint64_t status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stoull(line.substr(std::string(field).size() + 1)) >> 10;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::size_t kib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
  tw::test::TempDir dir;
  std::vector<std::string> uris;
  const std::string bytes(kib << 10, 'p');
  for (int i = 0; i < count; ++i) {
    const auto path = dir.path() / ("piece-" + std::to_string(i) + ".png");
    std::ofstream(path, std::ios::binary) << bytes;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    uris.emplace_back(uri);
    g_free(uri);
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::uint64_t start = status_mib("VmRSS");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::size_t size = 0;
  tw::drop_script_later(uris, [&](std::string script) {
    size = script.size();
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  std::printf("%d files of %zu KiB (%zu MiB): drop event %zu MiB, peak +%llu MiB\n", count, kib,
              (count * kib) >> 10, size >> 20, static_cast<unsigned long long>(status_mib("VmHWM") - start));
  return 0;
}

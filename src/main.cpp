// build/tarnwick: the desktop window; build/tarnwick --serve [--port N]: the engine and
// the pages for a browser.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "engine/app_state.h"
#include "engine/data_dir.h"
#include "server/loopback_server.h"
#include "server/page_files.h"
#include "server/sound_files.h"
#ifdef TARNWICK_HOST
#include "host/start_app.h"
#endif

namespace {

constexpr int kStartFailure = 101;

int start_failure(const std::string& why) {
  std::cerr << "erreur au lancement de Tarnwick: " << why << "\n";
  return kStartFailure;
}

// Every connection and every service call holds a descriptor: the soft limit goes
// up to the hard one.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int serve(int port) {
  raise_descriptor_limit();
  auto state = tw::open_app_state(tw::data_dir());
  if (!state) return start_failure(state.error());
  // Ctrl-C and SIGTERM stop the server cleanly. They are waited for on this thread,
  // which then stops the server and destroys it: one thread, one order.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::filesystem::path dir = state.value().dir;
  tw::LoopbackServer server(std::move(state).value());
  server.add_get_handler(tw::kSoundFilesPrefix, tw::sound_file_handler(dir));
  server.add_get_handler("/", tw::page_files(tw::web_assets()));
  auto bound = server.bind(port);
  if (!bound) return start_failure(bound.error());
  std::cout << server.address() << std::endl;
  int signal = 0;
  sigwait(&signals, &signal);
  server.stop();
  return 0;
}

// Without --serve: the desktop window.
int open_window(int argc, char** argv) {
#ifdef TARNWICK_HOST
  return tw::start_app(argc, argv);
#else
  (void)argc;
  (void)argv;
  return start_failure("cette version n'a pas de fenêtre ; lancer tarnwick --serve");
#endif
}

int usage() {
  std::cerr << "usage : tarnwick --serve [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::none_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--serve") == 0; }))
    return open_window(argc, argv);
  bool serve_mode = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--serve") {
      serve_mode = true;
    } else if (arg == "--port" && i + 1 < argc) {
      try {
        std::size_t used = 0;
        port = std::stoi(argv[++i], &used);
        if (argv[i][used] != '\0' || port < 0 || port > 65535) return usage();
      } catch (const std::exception&) {
        return usage();
      }
    } else {
      return usage();
    }
  }
  if (!serve_mode) return usage();
  return serve(port);
}

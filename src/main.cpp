// build/tarnwick: the desktop window; build/tarnwick --serve [--port N]: the engine and
// the pages for a browser; --help: its usage. An option it does not know gives the
// usage and status 2, and starts nothing.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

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

// The user's language for the usage, as scripts/run tells it: French for a French
// locale, else English.
bool french_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("fr");
  }
  return false;
}

void print_usage(std::ostream& out) {
  if (french_locale()) {
    out << "usage : tarnwick                    ouvre la fenêtre de Tarnwick\n"
           "        tarnwick --serve [--port N] sert l'éditeur sur 127.0.0.1 pour un navigateur (port N ;\n"
           "                                    0 ou absent : un port libre) et écrit son adresse\n"
           "        tarnwick --help             affiche cette aide\n"
           "        (--automation : la fenêtre pilotée par WebKitWebDriver, pour les tests)\n";
  } else {
    out << "usage: tarnwick                    opens the Tarnwick window\n"
           "       tarnwick --serve [--port N] serves the editor on 127.0.0.1 for a browser (port N;\n"
           "                                   0 or none: a free port) and prints its address\n"
           "       tarnwick --help             prints this help\n"
           "       (--automation: the window driven by WebKitWebDriver, for tests)\n";
  }
}

int usage_error() {
  print_usage(std::cerr);
  return 2;
}

struct Options {
  bool serve = false;
  bool automation = false;
  int port = 0;
};

// None when an argument is not one of the usage's.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      std::size_t used = 0;
      try {
        options.port = std::stoi(std::string(value), &used);
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (used != value.size() || options.port < 0 || options.port > 65535) return std::nullopt;
      port_given = true;
    } else {
      return std::nullopt;
    }
  }
  if (port_given && !options.serve) return std::nullopt;
  if (options.automation && options.serve) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto help = [](const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; };
  if (std::any_of(argv + 1, argv + argc, help)) {
    print_usage(std::cout);
    return 0;
  }
  const auto options = parse_options(argc, argv);
  if (!options) return usage_error();
  if (!options->serve) return open_window(argc, argv);
  return serve(options->port);
}

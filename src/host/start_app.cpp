/*
 * Starts the desktop window in a fixed order: it may first ask WebKit for CPU painting while no
 * other thread reads the environment, then builds the application context on a joined thread with
 * a large stack, initializes GTK, creates the main window and registers the app state. Any failure
 * prints one line to stderr and returns 101. After the main loop ends, stdio is flushed and the
 * process leaves with _exit(0), which skips static destructors.
 */
#include "host/start_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <glib.h>
#include <string>
#include <unistd.h>

#include "engine/app_state.h"
#include "engine/data_dir.h"
#include "engine/os_error.h"
#include "host/app_config.h"
#include "host/bridge.h"
#include "host/main_window.h"

namespace tw {
namespace {

constexpr int kStartFailure = 101;
// 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes, the 8 MiB named in the failure message.
constexpr std::size_t kContextStack = 8u << 20;

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return kStartFailure;
}

// Returns a pixbuf that holds its own reference, or null. The loader is closed on both paths, and
// the reference is taken before the loader is unreferenced because the loader owns the pixbuf it
// hands out.
GdkPixbuf* decode_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

// The context thread's work and its outcome, taken by the main thread once joined.
struct ContextJob {
  AppContext context;
  // Set only when build_app_context threw; the main thread reads both fields only after
  // pthread_join.
  std::exception_ptr failure;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = build_app_context(web_assets(), icon_assets());
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack; 0 or an exit code.
int build_context_on_thread(ContextJob& job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (started != 0)
    return fail("unable to create thread with 8MiB stack: " + os_error_text(started));
  pthread_setname_np(thread, "tarnwick-context");
  pthread_join(thread, nullptr);
  // The caught exception is neither rethrown nor described: only a fixed message and 101 come out.
  if (job.failure) return fail("la création du contexte de l'application a échoué");
  return 0;
}

std::filesystem::path user_cache_dir() { return std::filesystem::path(g_get_user_cache_dir()) / kBundleId; }

}  // namespace

AppContext build_app_context(const AssetTable& pages, const AssetTable& icons) {
  AppContext context;
  context.pages = &pages;
  for (const AssetEntry& entry : icons.entries()) {
    if (!entry.key.ends_with(".png")) continue;
    std::optional<std::string> bytes = icons.read(entry);
    if (GdkPixbuf* icon = bytes ? decode_png(*bytes) : nullptr) context.icons.push_back(icon);
  }
  // Sorted ascending by pixel width, so the smallest icon comes first.
  std::ranges::sort(context.icons, {}, [](GdkPixbuf* p) { return gdk_pixbuf_get_width(p); });
  return context;
}

Status setup_app(const std::filesystem::path& dir) {
  auto state = open_app_state(dir);
  if (!state) return state.err();
  manage_state(std::move(state).value());
  return {};
}

bool paint_on_cpu_without_gpu(const std::filesystem::path& dri) {
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  // Any value already set, even "0", counts as the user's choice.
  if (g_getenv(kCpuPainting)) return false;
  std::error_code error;
  // With the error_code overload, a missing or unreadable directory yields no entries, so CPU
  // painting is asked for.
  for (const auto& entry : std::filesystem::directory_iterator(dri, error))
    if (entry.path().filename().string().starts_with("renderD")) return false;
  return g_setenv(kCpuPainting, "1", FALSE);
}

int start_app(int argc, char** argv) {
  // Before any thread of GTK's or the web process's reads the environment.
  paint_on_cpu_without_gpu();
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;

  ContextJob job;
  if (int code = build_context_on_thread(job)) return code;

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("erreur au lancement de Tarnwick: ") +
                (display && *display ? std::string("impossible d'ouvrir l'affichage « ") + display + " »"
                                     : std::string("aucun affichage (DISPLAY n'est pas défini)")));
  }
  g_set_prgname(kPackageName);  // the launcher's StartupWMClass
  g_set_application_name(kProductName);

  const std::filesystem::path dir = data_dir();
  WindowOptions options{dir / "webview", user_cache_dir(), automation};
  create_main_window(job.context, options);
  if (Status ready = setup_app(dir); !ready)
    return fail("échec de la préparation de Tarnwick : " + ready.error());
  gtk_main();
  // _exit skips the exit-time flush of stdio buffers, so pending output is written here.
  std::fflush(nullptr);
  // Jobs still running are abandoned with the window, as the pages that await them.
  _exit(0);
}

}  // namespace tw

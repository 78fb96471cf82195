// Start-up: the data folder and its "sons", the one registered state, the window
// icons, and the bridge global the pages look for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/bridge.h"
#include "host/page_bridge.h"
#include "host/start_app.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(SetupApp, AFirstStartCreatesTheFolderAndSons) {
  tw::test::TempDir home;
  // The folder's parents do not exist yet, so setup_app has to create the whole chain before the
  // sons folder.
  const fs::path dir = home.path() / "share" / "com.tarnwick.app";
  ASSERT_TRUE(tw::setup_app(dir));
  EXPECT_TRUE(fs::is_directory(dir / "sons"));
  EXPECT_EQ(tw::managed_state()->dir, dir);
}

TEST(SetupApp, AnExistingLibraryIsLeftAsItIsAndTheFirstStateStays) {
  tw::test::TempDir first;
  ASSERT_TRUE(tw::setup_app(first.path()));
  tw::test::TempDir library;
  fs::create_directories(library.path() / "sons");
  // An index already in place lets the test check below that setup_app leaves it byte for byte.
  std::ofstream(library.path() / "sons" / "_index.json") << "[]";
  ASSERT_TRUE(tw::setup_app(library.path()));  // a second state is dropped, still success
  EXPECT_EQ(tw::managed_state()->dir, first.path());
  std::ifstream in(library.path() / "sons" / "_index.json");
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "[]");
}

TEST(SetupApp, AFileNamedSonsStopsStartUpWithTheSystemError) {
  tw::test::TempDir dir;
  // A regular file where the sons folder should go makes creating the folder fail, and the status
  // carries the system's own error text.
  std::ofstream(dir.path() / "sons") << "x";
  tw::Status status = tw::setup_app(dir.path());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
  EXPECT_FALSE(tw::managed_state());
}

TEST(AppContext, CarriesEveryWindowIconAndThePages) {
  tw::AppContext context = tw::build_app_context(tw::web_assets(), tw::icon_assets());
  EXPECT_EQ(context.pages, &tw::web_assets());
  std::vector<int> widths;
  // The icons belong to the caller of build_app_context, so each is released here once its width
  // and alpha have been read.
  for (GdkPixbuf* icon : context.icons) {
    widths.push_back(gdk_pixbuf_get_width(icon));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
  }
  // The widths must come in this order, smallest first.
  EXPECT_EQ(widths, (std::vector<int>{32, 48, 64, 128, 256}));
}

TEST(HostBridge, ThePagesAndTheHostNameTheSameGlobal) {
  const std::string global(tw::kHostBridgeGlobal);
  EXPECT_NE(tw::host_bridge_script().find("\"" + global + "\""), std::string::npos);
  // The source tree's backend.js is read to check that the pages look for the same global name;
  // the check is skipped while that file does not exist.
  std::ifstream backend(fs::path(TARNWICK_SOURCE_DIR) / "web" / "backend.js");
  if (!backend) GTEST_SKIP() << "no backend.js yet";
  std::stringstream text;
  text << backend.rdbuf();
  EXPECT_NE(text.str().find(global), std::string::npos) << "backend.js does not look for " << global;
}

}  // namespace

// Without a render node WebKit's GPU painting runs on the CPU's GL and stalls the window.
TEST(PaintOnCpu, AskedOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  struct Case {
    const char* what;
    std::vector<const char*> nodes;  // under the dri folder; null: no folder
    const char* chosen;              // the variable as the user set it, or null
    const char* after;
  };
  // Only the case with a renderD128 node leaves the variable unset; a missing dri folder or one
  // holding only card0 sets it to 1, and a value the user set stays as it was.
  const std::vector<Case> cases = {
      {"no dri folder", {nullptr}, nullptr, "1"},
      {"a card but no render node", {"card0"}, nullptr, "1"},
      {"a render node", {"card0", "renderD128"}, nullptr, nullptr},
      {"the user's own choice", {nullptr}, "0", "0"},
  };
  for (const Case& c : cases) {
    tw::test::TempDir home;
    const fs::path dri = home.path() / "dri";
    for (const char* node : c.nodes) {
      // A null entry means no dri folder at all, so the folder is only created when a node is
      // named.
      if (!node) continue;
      fs::create_directories(dri);
      std::ofstream(dri / node) << "";
    }
    if (c.chosen) g_setenv(kVar, c.chosen, TRUE); else g_unsetenv(kVar);
    // The call returns true exactly when it set the variable itself: no value chosen by the user
    // and a value expected afterwards.
    EXPECT_EQ(tw::paint_on_cpu_without_gpu(dri), !c.chosen && c.after) << c.what;
    const char* now = g_getenv(kVar);
    EXPECT_EQ(now ? std::string(now) : "", c.after ? std::string(c.after) : "") << c.what;
  }
  // The variable is cleared so that later tests start without it.
  g_unsetenv(kVar);
}

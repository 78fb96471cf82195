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
  for (GdkPixbuf* icon : context.icons) {
    widths.push_back(gdk_pixbuf_get_width(icon));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
  }
  EXPECT_EQ(widths, (std::vector<int>{32, 48, 64, 128, 256}));
}

TEST(HostBridge, ThePagesAndTheHostNameTheSameGlobal) {
  const std::string global(tw::kHostBridgeGlobal);
  EXPECT_NE(tw::host_bridge_script().find("\"" + global + "\""), std::string::npos);
  std::ifstream backend(fs::path(TARNWICK_SOURCE_DIR) / "web" / "backend.js");
  if (!backend) GTEST_SKIP() << "no backend.js yet";
  std::stringstream text;
  text << backend.rdbuf();
  EXPECT_NE(text.str().find(global), std::string::npos) << "backend.js does not look for " << global;
}

}  // namespace

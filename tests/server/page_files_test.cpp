// `tarnwick --serve` hands a browser exactly the pages the desktop window shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include "assets/asset_table.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(PageFiles, EveryFileOfTheTableAtItsKeyAndNothingElse) {
  test::TempDir data;
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "DISPLAY="});
  httplib::Client c("127.0.0.1", serve.port());

  const auto start = c.Get("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_EQ(start->body, web_assets().read("/index.html"));
  EXPECT_EQ(start->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const AssetEntry& entry : web_assets().entries()) {
    const auto file = c.Get(std::string(entry.key));
    ASSERT_TRUE(file) << entry.key;
    EXPECT_EQ(file->status, 200) << entry.key;
    EXPECT_TRUE(file->body == web_assets().read(entry)) << entry.key;
    EXPECT_EQ(file->get_header_value("Content-Type"), asset_mime(entry.key)) << entry.key;
  }
  for (const char* path : {"/nope.html", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/INDEX.HTML"}) {
    const auto missing = c.Get(path);
    ASSERT_TRUE(missing) << path;
    EXPECT_EQ(missing->status, 404) << path;
  }
}

}  // namespace
}  // namespace tw

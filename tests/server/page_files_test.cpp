// `tarnwick --serve` hands a browser exactly the pages the desktop window shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include "assets/asset_table.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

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
    // No other site may frame a page or load one of its files (issue 28, item 2).
    EXPECT_EQ(file->get_header_value("Content-Security-Policy"), kPolicy) << entry.key;
    EXPECT_EQ(file->get_header_value("X-Frame-Options"), "DENY") << entry.key;
    EXPECT_EQ(file->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << entry.key;
    EXPECT_EQ(file->get_header_value("X-Content-Type-Options"), "nosniff") << entry.key;
  }
  // Served alike at every loopback name, and a link from another site opens a page.
  for (const char* host : {"localhost", "[::1]"}) {
    const auto named = c.Get("/son.html", {{"Host", std::string(host) + ":" + std::to_string(serve.port())}});
    ASSERT_TRUE(named) << host;
    EXPECT_EQ(named->status, 200) << host;
  }
  const auto linked = c.Get("/son.html", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
                                          {"Sec-Fetch-Dest", "document"}});
  EXPECT_EQ(linked->status, 200);
  // Not as a frame, a script or a style of another site's page.
  for (const char* dest : {"iframe", "script", "style", "image"}) {
    const auto embedded = c.Get("/son.html", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", dest},
                                              {"Sec-Fetch-Mode", "no-cors"}});
    EXPECT_EQ(embedded->status, 403) << dest;
  }
  for (const char* path : {"/nope.html", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/INDEX.HTML", "/%00index.html"}) {
    const auto missing = c.Get(path);
    ASSERT_TRUE(missing) << path;
    EXPECT_EQ(missing->status, 404) << path;
  }
}

}  // namespace
}  // namespace tw

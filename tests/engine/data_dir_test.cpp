/*
 * Checks that data_dir takes XDG_DATA_HOME only when it is a non-empty absolute path and otherwise
 * uses HOME/.local/share, adding the application folder in both cases.
 */
#include "engine/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw {
namespace {

TEST(DataDir, XdgDataHomeOnlyWhenAbsolute) {
  setenv("HOME", "/home/ana", 1);
  const struct {
    const char* xdg;  // nullptr: unset
    const char* dir;
  } cases[] = {
      {"/data", "/data/com.tarnwick.app"},
      {"relative/data", "/home/ana/.local/share/com.tarnwick.app"},
      {"", "/home/ana/.local/share/com.tarnwick.app"},
      {nullptr, "/home/ana/.local/share/com.tarnwick.app"},
  };
  for (const auto& c : cases) {
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_dir(), c.dir) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace tw

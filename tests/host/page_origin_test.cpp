// Only our own pages reach the bridge, and the window never leaves them.
#include <gtest/gtest.h>

#include "host/page_origin.h"

namespace {

using tw::Navigation;

// Each case pairs an address with whether it is an own page: path, query and fragment do not
// matter, but a host that only starts with app (apple, app.evil), another host, another scheme,
// our address hidden inside a path, and the empty string are refused.
TEST(PageOrigin, OnlyOurSchemeAndOriginAreOwnPages) {
  const std::pair<const char*, bool> cases[] = {
      {"tarnwick://app/index.html", true},
      {"tarnwick://app/son.html?x=1#y", true},
      {"tarnwick://app", true},
      {"tarnwick://apple/index.html", false},
      {"tarnwick://app.evil/index.html", false},
      {"tarnwick://other/index.html", false},
      {"http://127.0.0.1/tarnwick://app/", false},
      {"https://example.com/", false},
      {"file:///index.html", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(tw::is_own_page(uri), own) << uri;
}

TEST(PageOrigin, NavigationStaysOnOurPages) {
  struct Case {
    const char* uri;
    bool followed_link;
    Navigation expected;
  };
  // The same outside https address opens outside when the user followed a link and is refused when
  // a script asked for it; data and blob addresses of our origin become downloads, while a blob of
  // another origin, file, javascript and a near-miss host are refused.
  const Case cases[] = {
      {"tarnwick://app/son.html", true, Navigation::load},
      {"tarnwick://app/index.html", false, Navigation::load},
      {"about:blank", false, Navigation::load},
      {"data:application/json,%7B%7D", true, Navigation::download},
      {"blob:tarnwick://app/4f1c-9a", true, Navigation::download},
      {"blob:https://example.com/4f1c", true, Navigation::refuse},
      {"https://fal.ai/dashboard/keys", true, Navigation::open_outside},
      {"http://example.com/", true, Navigation::open_outside},
      {"mailto:a@b.c", true, Navigation::open_outside},
      {"https://example.com/", false, Navigation::refuse},  // a script, not the user
      {"file:///etc/passwd", true, Navigation::refuse},
      {"javascript:alert(1)", true, Navigation::refuse},
      {"tarnwick://apple/x", true, Navigation::refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tw::navigation_for(c.uri, c.followed_link), c.expected) << c.uri;
}

}  // namespace

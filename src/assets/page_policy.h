// What the pages may load and run, wherever they are served from: the loopback server
// sends it over HTTP, the window with every page of its own scheme.
#pragma once

namespace tw {

// The pages may only run their own scripts, styles and fonts, show pictures and play
// sounds from themselves, data: and blob:, reach their own origin, and never be framed.
// 'self' is the origin of the page, the window's scheme as well as http.
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

}  // namespace tw

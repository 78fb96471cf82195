#pragma once
// What the loopback server refuses, decided on a request's head before any of its
// body is read. The server spends the user's paid credit and holds the keys, so only
// pages of its own origin may call the engine; everything else a web page could make
// a browser send (a form, a no-cors fetch, a frame, an image) is refused, and a refused
// request ends its connection (see LoopbackServer).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/server_message.h"

namespace tw {

enum class Lang { fr, en };

// Each has one row (status, text, page) in request_policy.cpp, in this order.
enum class Refusal {
  bad_framing,      // 400: Content-Length twice or with Transfer-Encoding, Host twice, a GET with a body
  length_required,  // 411: a body without Content-Length (chunked)
  foreign_host,     // 403: DNS rebinding, or another name for this machine than ours
  foreign_origin,   // 403: a page of another origin
  cross_site,       // 403: the browser marks the request as coming from another site
  method,           // 405: neither GET, HEAD nor POST, or a GET of a route that changes something
  too_large,        // 413: a body over the cap
  not_json,         // 415: a POST whose body is not declared as JSON
  malformed,        // 400: a request line or header line that is none, an HTTP/1.1 request without Host
  head_too_large,   // 431: a head over 64 KiB
  version,          // 505: another HTTP than 1.0 and 1.1
  busy,             // 503: the body waited too long for memory, or the server is stopping
};

int refusal_status(Refusal refusal);
// The French text of a JSON refusal ({"error": text}), as the pages show engine errors.
std::string refusal_text(Refusal refusal, int port);
// A short HTML page, in the user's language, for a refused page request.
std::string refusal_page(Refusal refusal, Lang lang, int port);

struct Admission {
  std::optional<Refusal> refusal;
  std::uint64_t body_length = 0;  // bytes of body to read once admitted
  bool engine_call = false;       // answered by the engine's routes, not by a GET handler
};

// The checks on a request's head, as the HTTP library framed it (its length, version
// and fields). `port` is the server's. Over HTTP a GET (or HEAD)
// reaches only the routes that read, matched on the raw target like the routes.
Admission admit(const ServerRequest& request, int port, std::uint64_t max_body);

// "127.0.0.1:PORT", "localhost:PORT" and "[::1]:PORT" (without the port when it is 80):
// names of this machine that no other site's DNS name can stand for.
bool own_host(std::string_view host, int port);
// "http://" and one of the own hosts.
bool own_origin(std::string_view origin, int port);

// French or English, whichever Accept-Language ranks first; French when it names neither.
Lang preferred_language(std::string_view accept_language);
// Whether a refusal should be an HTML page: a GET or HEAD outside "/api/" that asks for HTML.
bool wants_page(const ServerRequest& request);

// The target's path percent-decoded, without its query; none when an escape is
// malformed or the path would hold a NUL.
std::optional<std::string> decoded_path(std::string_view target);

// The part of a body of `size` bytes that a Range header asks for.
struct RangeAnswer {
  enum Kind { whole, part, unsatisfiable } kind = whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};
// One range "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else (several ranges, other
// units, bad syntax) gives the whole body.
RangeAnswer parse_range(std::string_view header, std::uint64_t size);

}  // namespace tw

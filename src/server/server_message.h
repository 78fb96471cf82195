#pragma once
// A request as the loopback server hands it to its GET handlers, and the reply they
// fill in. Independent of the HTTP library underneath.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/disk.h"

namespace tw {

struct ServerRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // the request target as sent: path, escapes and query
  std::string path;    // the target's path, percent-decoded, without the query
  // Every header line in the order sent; names in lower case, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  // As the HTTP library framed the head: 10 or 11; the body's Content-Length (0
  // without one); a chunked body; whether the client keeps the connection open.
  unsigned version = 11;
  std::uint64_t body_length = 0;
  bool chunked = false;
  bool keep_alive = true;

  // The first value of the header (any case), or "" when it is absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct ServerReply {
  int status = 200;
  std::string content_type;
  std::string body;
  // A reply of a whole file instead of `body`: the server answers Range requests
  // from it and streams it without reading it into memory.
  std::optional<std::pair<Fd, std::uint64_t>> file;  // descriptor, size
  std::vector<std::pair<std::string, std::string>> headers;

  void set_header(std::string name, std::string value);
  void set_content(std::string content, std::string type);
};

// Serves a GET (or HEAD) outside "/api/"; returns false to leave the request to
// the next handler.
using GetHandler = std::function<bool(const ServerRequest&, ServerReply&)>;

}  // namespace tw

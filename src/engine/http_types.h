#pragma once
// What an outgoing HTTP call asks and what it gets back: the types that the HTTP
// client and its transfers (http_transfer.h) share, below both.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/disk.h"

namespace tw {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kErrorBodyCap = 10 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> json_body;  // sent as application/json unless headers say otherwise
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};  // the whole request
  std::size_t body_cap = kMaxFileBytes;  // bytes read of a reply below 400
  // When set, the body of a reply below 400 is handed over piece by piece instead
  // of kept in `body` (the cap still holds); returning false stops the transfer.
  std::function<bool(std::string_view)> body_sink;
  // For the files a service names: only https to public addresses (the host
  // resolved by the engine, its addresses checked, and again on every redirect),
  // except URLs on the origin of one of `trusted_bases` (the services' own bases).
  // Directly, each address is checked as it is connected to; through the proxy
  // that the environment names (http_route.h), every address must be public and
  // the proxy is asked for the first by number, TLS still checking the URL's name.
  // Other requests use the environment's proxy as libcurl reads it.
  bool public_only = false;
  std::vector<std::string> trusted_bases;
};

struct HttpResponse {
  enum class Outcome {
    transport_error,  // no usable reply: `error` describes it
    refused,          // the engine stopped it (an address not allowed, memory full): `error` says why
    body_error,       // the head came, reading the body failed: `error` describes it
    too_large,        // a reply below 400 longer than the cap; reading stopped there
    error_status,     // status 400 or more; `body` holds up to 10 MiB, else empty
    ok,               // status below 400, redirects followed
  };
  Outcome outcome = Outcome::transport_error;
  long status = 0;
  std::string body;
  std::string error;
  std::string url;  // the last URL asked, after redirects
  long redirects = 0;
};

}  // namespace tw

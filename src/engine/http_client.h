#pragma once
// Outgoing HTTP(S) calls through libcurl. Each call has its own connection; only
// http and https are spoken, TLS is verified, at most 5 redirects are followed and
// a keyed header is never carried to another host. Libcurl's own failure texts
// are replaced by French ones.
#include <chrono>
#include <cstddef>
#include <string>

#include "engine/http_types.h"

namespace tw {

HttpResponse http_send(HttpRequest request);

HttpResponse http_post_json(std::string url, HttpHeaders headers, std::string body,
                            std::chrono::milliseconds timeout);
HttpResponse http_get(std::string url, std::chrono::milliseconds timeout, std::size_t cap);

// The body of an error reply as text, invalid UTF-8 replaced.
std::string error_body_text(const HttpResponse& response);

}  // namespace tw

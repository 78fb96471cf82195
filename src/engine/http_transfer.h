#pragma once
// Inside the HTTP client: what one libcurl transfer receives (the final reply's
// head and body, capped and counted in the route's memory) and what its end
// amounts to, in the user's words.
#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engine/http_types.h"

namespace tw {

struct Transfer {
  CURL* curl;
  std::size_t body_cap;
  const std::function<bool(std::string_view)>& sink;
  HttpResponse response;
  std::size_t received = 0;
  bool sink_stopped = false;
  bool head_done = false;
  bool over_cap = false;
  bool hop_by_hop = false;  // redirects followed by the caller, their bodies dropped
  bool address_refused = false;
  bool memory_full = false;
  std::size_t held = 0;  // counted in the route's memory
};

bool is_redirect(long status);

// libcurl's header and write callbacks; `user` is the Transfer.
size_t on_header(char* data, size_t size, size_t count, void* user);
size_t on_body(char* data, size_t size, size_t count, void* user);

// What failed and what to do, in the user's words.
std::string failure_text(CURLcode code);

HttpResponse transport_error(std::string text);
// The refusal of a download that is not on a public https address.
HttpResponse refused(const std::string& url);

// The response the transfer ended with, `asked` being the URL it was asked for.
HttpResponse outcome_of(CURLcode code, Transfer& t, const std::string& asked);

}  // namespace tw

#include "engine/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kUserAgent = "Tarnwick/1.2.0";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl;
  std::size_t body_cap;
  const std::function<bool(std::string_view)>& sink;
  HttpResponse response;
  std::size_t received = 0;
  bool sink_stopped = false;
  bool head_done = false;
  bool over_cap = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Marks the end of the final reply's head, so that a later failure is known to
// come from reading its body.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n == 2 && data[0] == '\r' && data[1] == '\n') {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !is_redirect(status)) t->head_done = true;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  const size_t cap = status >= 400 ? kErrorBodyCap : t->body_cap;
  const bool to_sink = status < 400 && t->sink;
  if (t->received == 0) {
    // A length announced over the cap fails before anything is held.
    curl_off_t announced = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > curl_off_t(cap)) {
      t->over_cap = true;
      return 0;
    }
    if (announced > 0 && !to_sink) t->response.body.reserve(size_t(announced));
  }
  if (t->received + n > cap) {
    t->over_cap = true;
    return 0;  // stops the transfer
  }
  t->received += n;
  if (!to_sink) {
    t->response.body.append(data, n);
    return n;
  }
  if (t->sink(std::string_view(data, n))) return n;
  t->sink_stopped = true;
  return 0;
}

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

bool header_safe(const std::pair<std::string, std::string>& h) {
  const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return !h.first.empty() && h.first.find(':') == std::string::npos &&
         std::none_of(h.first.begin(), h.first.end(), bad) &&
         std::none_of(h.second.begin(), h.second.end(), bad);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

HttpResponse transport_error(std::string text) {
  HttpResponse response;
  response.error = std::move(text);
  return response;
}

// Only absolute http and https URLs: libcurl would guess a scheme for the rest.
bool http_url(std::string_view url) {
  const auto scheme_is = [&](std::string_view scheme) {
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, unsigned char b) { return a == std::tolower(b); });
  };
  return scheme_is("http://") || scheme_is("https://");
}

// Headers that hold a key and that libcurl would carry along a redirect to any
// host ("Authorization" and cookies it already keeps to the first host itself).
bool host_bound(const std::pair<std::string, std::string>& h) {
  static constexpr std::string_view kNames[] = {"x-api-key"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](std::string_view name) { return same_name(h.first, name); });
}

// Scheme, host and port of a URL, lower case; empty when it cannot be parsed.
std::string origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string origin;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    origin += text;
    origin += '|';
    curl_free(text);
  }
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

HttpResponse send_once(const HttpRequest& request, bool follow, std::string* location);

// Follows redirects one by one, as libcurl would, but drops the host-bound
// headers as soon as a redirect leaves the first URL's scheme, host and port.
HttpResponse send_keeping_keys_home(const HttpRequest& request) {
  constexpr long kMaxRedirects = 5;
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  const std::string home = origin_of(request.url);
  HttpRequest hop = request;
  for (long redirects = 0;; ++redirects) {
    std::string location;
    HttpResponse r = send_once(hop, false, &location);
    r.redirects = redirects;
    if (!is_redirect(r.status) || location.empty() || r.outcome != HttpResponse::Outcome::ok) return r;
    if (redirects == kMaxRedirects) {
      return transport_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    if (origin_of(location).empty() || origin_of(location) != home) std::erase_if(hop.headers, host_bound);
    if (r.status == 303 || (hop.method == "POST" && (r.status == 301 || r.status == 302))) {
      hop.method = "GET";
      hop.json_body.reset();
    }
    hop.url = location;
    hop.timeout = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             deadline - std::chrono::steady_clock::now()));
  }
}

}  // namespace

HttpResponse http_send(const HttpRequest& request) {
  if (std::any_of(request.headers.begin(), request.headers.end(), host_bound)) {
    return send_keeping_keys_home(request);
  }
  return send_once(request, true, nullptr);
}

namespace {

HttpResponse send_once(const HttpRequest& request, bool follow, std::string* location) {
  global_init();
  if (!http_url(request.url)) {
    return transport_error("adresse non prise en charge (seuls http et https le sont) : " +
                           lossy_utf8(request.url.substr(0, 200)));
  }
  HttpHeaders headers = request.headers;
  if (!std::all_of(headers.begin(), headers.end(), header_safe)) {
    return transport_error("en-tête HTTP invalide");
  }
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "*/*");
  if (request.json_body && !has_header(headers, "Content-Type")) {
    headers.emplace_back("Content-Type", "application/json");
  }
  // A large body would otherwise wait for a "100 Continue" first.
  if (request.json_body) headers.emplace_back("Expect", "");

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return transport_error("client HTTP indisponible");
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [name, value] : headers) {
    const std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return transport_error("client HTTP indisponible");
    list.release();
    list.reset(grown);
  }

  Transfer t{curl.get(), request.body_cap, request.body_sink, {}};
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.method == "POST") {
    static const std::string no_body;
    const std::string& body = request.json_body ? *request.json_body : no_body;
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  HttpResponse& r = t.response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &r.redirects);
  if (char* last = nullptr; curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last) {
    r.url = last;
  }
  if (char* next = nullptr;
      location && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
    *location = next;
  }
  if (t.over_cap) {
    if (r.status >= 400) {
      r.body.clear();
      r.outcome = HttpResponse::Outcome::error_status;
    } else {
      r.outcome = HttpResponse::Outcome::too_large;
    }
    return std::move(r);
  }
  if (t.sink_stopped) {
    r.error = "transfert interrompu par le destinataire";
    r.outcome = HttpResponse::Outcome::body_error;
    return std::move(r);
  }
  if (code != CURLE_OK) {
    r.error = *error_text ? error_text : curl_easy_strerror(code);
    r.body.clear();
    if (t.head_done && r.status >= 400) {
      r.outcome = HttpResponse::Outcome::error_status;  // an unreadable error body counts as empty
    } else {
      r.outcome = t.head_done ? HttpResponse::Outcome::body_error
                              : HttpResponse::Outcome::transport_error;
    }
    return std::move(r);
  }
  r.outcome = r.status >= 400 ? HttpResponse::Outcome::error_status : HttpResponse::Outcome::ok;
  return std::move(r);
}

}  // namespace

HttpResponse http_post_json(std::string url, HttpHeaders headers, std::string body,
                            std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.json_body = std::move(body);
  request.timeout = timeout;
  return http_send(request);
}

HttpResponse http_get(std::string url, std::chrono::milliseconds timeout, std::size_t cap) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = timeout;
  request.body_cap = cap;
  return http_send(request);
}

std::string error_body_text(const HttpResponse& response) { return lossy_utf8(response.body); }

}  // namespace tw

#include "engine/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "engine/http_route.h"
#include "engine/http_transfer.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kUserAgent = "Tarnwick/1.2.0";
constexpr long kMaxRedirects = 5;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL's clean-up at exit frees the per-thread state of threads that may still
    // be ending then (pool threads, the server's), a double free: the process's end
    // frees it instead. Asked first, so curl's own initialisation cannot register it.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Only public addresses for a checked hop reached directly: the address is the one
// resolved, so a name that points home is caught as surely as a numeric one.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  if (!counts_as_public(&address->addr)) {
    static_cast<Transfer*>(user)->address_refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_ascii(h.first, name); });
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
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool scheme_is(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && same_ascii(url.substr(0, scheme.size()), scheme);
}

// Only absolute http and https URLs: libcurl would guess a scheme for the rest.
bool http_url(std::string_view url) { return scheme_is(url, "http://") || scheme_is(url, "https://"); }

// Headers that hold a key and that libcurl would carry along a redirect to any
// host ("Authorization" and cookies it already keeps to the first host itself).
bool host_bound(const std::pair<std::string, std::string>& h) { return same_ascii(h.first, "x-api-key"); }

// Scheme, host (in punycode) and port of a URL, lower case; empty when it cannot be parsed.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string out = ascii_lower(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0), host = part(CURLUPART_HOST, CURLU_PUNYCODE),
       port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

bool trusted_url(const HttpRequest& request, const std::string& url) {
  const auto origin = origin_of(url);
  return origin && std::any_of(request.trusted_bases.begin(), request.trusted_bases.end(),
                               [&](const std::string& base) { return origin_of(base) == origin; });
}

// The headers as libcurl takes them, with the client's defaults; false when memory ran out.
bool header_lines(const HttpRequest& request, Slist& lines) {
  HttpHeaders headers = request.headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "*/*");
  if (request.json_body && !has_header(headers, "Content-Type")) {
    headers.emplace_back("Content-Type", "application/json");
  }
  // A large body would otherwise wait for a "100 Continue" first.
  if (request.json_body) headers.emplace_back("Expect", "");
  return std::all_of(headers.begin(), headers.end(), [&](const auto& h) {
    return append(lines, h.second.empty() ? h.first + ":" : h.first + ": " + h.second);
  });
}

void set_defaults(CURL* c, const HttpRequest& request, bool follow, Transfer& t, curl_slist* headers) {
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string trust = trusted_certificates();
  if (!trust.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, trust.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
}

void set_method(CURL* c, const HttpRequest& request) {
  if (request.method != "POST") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    return;
  }
  static const std::string no_body;
  const std::string& body = request.json_body ? *request.json_body : no_body;
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
}

std::string bracketed(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// A checked hop goes where its host was resolved here. Directly, libcurl tries those
// addresses and each is checked as it connects (a host with a private and a public
// address is reached at the public one). Through the environment's proxy, every
// address must be public, and the proxy is asked to connect to one by number.
// Nothing when the route is set, else the failure.
std::optional<HttpResponse> pin_route(CURL* c, const std::string& url, Transfer& t, Slist& pins) {
  const auto origin = origin_of(url);
  if (!origin) return transport_error(failure_text(CURLE_URL_MALFORMAT));
  const std::vector<std::string> addresses = resolve_host(origin->host);
  if (addresses.empty()) return transport_error(failure_text(CURLE_COULDNT_RESOLVE_HOST));
  const std::string proxy = https_proxy_for(origin->host);
  if (!proxy.empty()) {
    if (!std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) { return counts_as_public(a); })) {
      return refused(url);
    }
    // An IPv4 address when there is one: a proxy reaches those more surely.
    const auto v4 = std::find_if(addresses.begin(), addresses.end(),
                                 [](const std::string& a) { return a.find(':') == std::string::npos; });
    const std::string& target = v4 == addresses.end() ? addresses[0] : *v4;
    if (!append(pins, "::" + bracketed(target) + ":" + origin->port)) {
      return transport_error(failure_text(CURLE_OUT_OF_MEMORY));
    }
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");  // already judged
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins.get());
    return std::nullopt;
  }
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  if (addresses.size() == 1 && addresses[0] == origin->host) return std::nullopt;  // a numeric host
  std::string line = origin->host + ":" + origin->port + ":";
  for (const std::string& a : addresses) line += (&a == &addresses[0] ? "" : ",") + bracketed(a);
  if (!append(pins, line)) return transport_error(failure_text(CURLE_OUT_OF_MEMORY));
  curl_easy_setopt(c, CURLOPT_RESOLVE, pins.get());
  return std::nullopt;
}

void read_info(CURL* c, HttpResponse& r, std::string* location) {
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &r.redirects);
  if (char* last = nullptr; curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last) r.url = last;
  if (char* next = nullptr; location && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
    *location = next;
}

// One request, redirects followed by libcurl or (`location` given) handed back;
// `check` pins a public-only hop to its checked addresses.
HttpResponse send_once(const HttpRequest& request, bool follow, bool check, std::string* location) {
  global_init();
  if (!http_url(request.url)) {
    return transport_error("adresse non prise en charge (seuls http et https le sont) : " +
                           lossy_utf8(request.url.substr(0, 200)));
  }
  if (!std::all_of(request.headers.begin(), request.headers.end(), header_safe)) {
    return transport_error("en-tête HTTP invalide");
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  Slist headers, pins;
  if (!curl || !header_lines(request, headers)) return transport_error("client HTTP indisponible");
  Transfer t{curl.get(), request.body_cap, request.body_sink, {}};
  t.hop_by_hop = location != nullptr;
  set_defaults(curl.get(), request, follow, t, headers.get());
  set_method(curl.get(), request);
  if (check) {
    if (auto failure = pin_route(curl.get(), request.url, t, pins)) return std::move(*failure);
  }
  const CURLcode code = curl_easy_perform(curl.get());
  read_info(curl.get(), t.response, location);
  return outcome_of(code, t, request.url);
}

// Follows redirects one by one, as libcurl would, but drops the host-bound
// headers as soon as a redirect leaves the first URL's scheme, host and port, and
// checks each hop of a public-only request before and as it connects.
HttpResponse send_hop_by_hop(HttpRequest hop) {
  const auto deadline = std::chrono::steady_clock::now() + hop.timeout;
  const auto home = origin_of(hop.url);
  for (long redirects = 0;; ++redirects) {
    const bool check = hop.public_only && !trusted_url(hop, hop.url);
    if (check && http_url(hop.url) && !scheme_is(hop.url, "https://")) return refused(hop.url);
    std::string location;
    HttpResponse r = send_once(hop, false, check, &location);
    r.redirects = redirects;
    if (!is_redirect(r.status) || location.empty() || r.outcome != HttpResponse::Outcome::ok) return r;
    if (redirects == kMaxRedirects) return transport_error(failure_text(CURLE_TOO_MANY_REDIRECTS));
    if (!home || origin_of(location) != home) std::erase_if(hop.headers, host_bound);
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

// By value: a request carrying pictures in its body is moved, never copied.
HttpResponse http_send(HttpRequest request) {
  if (request.public_only || std::any_of(request.headers.begin(), request.headers.end(), host_bound)) {
    return send_hop_by_hop(std::move(request));
  }
  return send_once(request, true, false, nullptr);
}

HttpResponse http_post_json(std::string url, HttpHeaders headers, std::string body,
                            std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.json_body = std::move(body);
  request.timeout = timeout;
  return http_send(std::move(request));
}

HttpResponse http_get(std::string url, std::chrono::milliseconds timeout, std::size_t cap) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = timeout;
  request.body_cap = cap;
  return http_send(std::move(request));
}

std::string error_body_text(const HttpResponse& response) { return lossy_utf8(response.body); }

}  // namespace tw

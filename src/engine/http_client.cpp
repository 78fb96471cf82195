#include "engine/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "engine/public_address.h"
#include "engine/route_memory.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kUserAgent = "Tarnwick/1.2.0";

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

struct Transfer {
  CURL* curl;
  std::size_t body_cap;
  const std::function<bool(std::string_view)>& sink;
  HttpResponse response;
  std::size_t received = 0;
  bool sink_stopped = false;
  bool head_done = false;
  bool over_cap = false;
  bool check_address = false;
  bool hop_by_hop = false;  // redirects followed by the caller, their bodies dropped
  bool address_refused = false;
  bool memory_full = false;
  std::size_t held = 0;  // counted in the route's memory
};

// Only public addresses for a checked hop: the address is the one resolved, so a
// name that points home is caught as surely as a numeric one.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (t->check_address && !public_address(&address->addr)) {
    t->address_refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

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

// A reply held whole counts in the route's memory up to `total` bytes (a sink
// counts its own).
bool hold(Transfer& t, std::size_t total) {
  if (total <= t.held) return true;
  if (!hold_route_bytes(total - t.held)) {
    t.memory_full = true;
    return false;
  }
  t.held = total;
  return true;
}

// The bytes counted here are those after unpacking: a small gzip reply that grows
// past the cap is stopped like a long one.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (t->hop_by_hop && is_redirect(status)) return n;  // libcurl drops these when it follows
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
    if (announced > 0 && !to_sink) {
      if (!hold(*t, size_t(announced))) return 0;
      t->response.body.reserve(size_t(announced));
    }
  }
  if (t->received + n > cap) {
    t->over_cap = true;
    return 0;  // stops the transfer
  }
  t->received += n;
  if (!to_sink) {
    if (!hold(*t, t->received)) return 0;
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

// What failed and what to do, in the user's words; libcurl's own texts (English,
// with byte counts and host names) never reach the pages.
std::string failure_text(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "adresse introuvable (pas de réseau, ou nom inconnu) : vérifie ta connexion à Internet, puis réessaie.";
    case CURLE_COULDNT_CONNECT:
      return "connexion impossible (le serveur ne répond pas) : vérifie ta connexion à Internet, puis réessaie.";
    case CURLE_OPERATION_TIMEDOUT:
      return "délai dépassé (réseau lent ou service surchargé) : réessaie dans un moment.";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "connexion coupée avant la fin de la réponse : réessaie.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "connexion sécurisée refusée (certificat non valable) : vérifie la date de l'ordinateur et le réseau "
             "(un proxy qui intercepte ?), puis réessaie.";
    case CURLE_TOO_MANY_REDIRECTS:
      return "trop de redirections : l'adresse tourne en rond, réessaie plus tard.";
    case CURLE_BAD_CONTENT_ENCODING:
      return "réponse compressée illisible : réessaie.";
    case CURLE_URL_MALFORMAT:
      return "adresse mal formée : le service a renvoyé une adresse inutilisable.";
    case CURLE_OUT_OF_MEMORY:
      return "mémoire insuffisante pour la réponse : ferme d'autres applications, puis réessaie.";
    default:
      return "échec réseau (code " + std::to_string(static_cast<int>(code)) + ") : réessaie.";
  }
}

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

HttpResponse send_once(const HttpRequest& request, bool follow, bool check_address, std::string* location);

bool https_url(std::string_view url) {
  return url.size() > 8 && std::equal(url.begin(), url.begin() + 8, "https://",
                                      [](unsigned char a, char b) { return std::tolower(a) == b; });
}

bool trusted_url(const HttpRequest& request, const std::string& url) {
  const std::string origin = origin_of(url);
  return !origin.empty() && std::any_of(request.trusted_bases.begin(), request.trusted_bases.end(),
                                        [&](const std::string& base) { return origin_of(base) == origin; });
}

HttpResponse refused(const std::string& url) {
  HttpResponse response;
  response.outcome = HttpResponse::Outcome::refused;
  response.url = url;
  response.error = "Téléchargement refusé : le fichier n'est pas sur une adresse publique en https (" +
                   lossy_utf8(first_chars(url, 200)) + "). Relance la génération ; si cela se répète, " +
                   "le service renvoie une adresse douteuse.";
  return response;
}

// Follows redirects one by one, as libcurl would, but drops the host-bound
// headers as soon as a redirect leaves the first URL's scheme, host and port, and
// checks each hop of a public-only request before and as it connects.
HttpResponse send_hop_by_hop(HttpRequest hop) {
  constexpr long kMaxRedirects = 5;
  const auto deadline = std::chrono::steady_clock::now() + hop.timeout;
  const std::string home = origin_of(hop.url);
  for (long redirects = 0;; ++redirects) {
    const bool check = hop.public_only && !trusted_url(hop, hop.url);
    if (check && http_url(hop.url) && !https_url(hop.url)) return refused(hop.url);
    std::string location;
    HttpResponse r = send_once(hop, false, check, &location);
    r.redirects = redirects;
    if (!is_redirect(r.status) || location.empty() || r.outcome != HttpResponse::Outcome::ok) return r;
    if (redirects == kMaxRedirects) {
      return transport_error(failure_text(CURLE_TOO_MANY_REDIRECTS));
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

// By value: a request carrying pictures in its body is moved, never copied.
HttpResponse http_send(HttpRequest request) {
  if (request.public_only || std::any_of(request.headers.begin(), request.headers.end(), host_bound)) {
    return send_hop_by_hop(std::move(request));
  }
  return send_once(request, true, false, nullptr);
}

namespace {

HttpResponse send_once(const HttpRequest& request, bool follow, bool check_address, std::string* location) {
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
  t.check_address = check_address;
  t.hop_by_hop = location != nullptr;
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
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (check_address) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  }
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
  // Refused only when no address was left to connect to: a host with a private and a
  // public address is reached at the public one.
  if (t.address_refused && code != CURLE_OK) return refused(r.url.empty() ? request.url : r.url);
  if (t.memory_full) {
    HttpResponse full;
    full.outcome = HttpResponse::Outcome::refused;
    full.error = kMemoryFull;
    return full;
  }
  if (code != CURLE_OK) {
    r.error = failure_text(code);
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

#include "engine/http_transfer.h"

#include "engine/route_memory.h"
#include "engine/text.h"

namespace tw {
namespace {

HttpResponse with_outcome(HttpResponse& r, HttpResponse::Outcome outcome) {
  r.outcome = outcome;
  return std::move(r);
}

HttpResponse failed(HttpResponse& r, HttpResponse::Outcome outcome, std::string error) {
  r.error = std::move(error);
  r.body.clear();
  return with_outcome(r, outcome);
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

}  // namespace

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

HttpResponse refused(const std::string& url) {
  HttpResponse response;
  response.outcome = HttpResponse::Outcome::refused;
  response.url = url;
  response.error = "Téléchargement refusé : le fichier n'est pas sur une adresse publique en https (" +
                   lossy_utf8(first_chars(url, 200)) + "). Relance la génération ; si cela se répète, " +
                   "le service renvoie une adresse douteuse.";
  return response;
}

// What a finished transfer amounts to, one case a line, the first that holds deciding.
HttpResponse outcome_of(CURLcode code, Transfer& t, const std::string& asked) {
  using Outcome = HttpResponse::Outcome;
  HttpResponse& r = t.response;
  if (t.over_cap) return r.status >= 400 ? failed(r, Outcome::error_status, "") : with_outcome(r, Outcome::too_large);
  if (t.sink_stopped) return failed(r, Outcome::body_error, "transfert interrompu par le destinataire");
  // Refused only when no address was left to connect to.
  if (t.address_refused && code != CURLE_OK) return refused(r.url.empty() ? asked : r.url);
  if (t.memory_full) return failed(r = HttpResponse{}, Outcome::refused, kMemoryFull);
  if (code == CURLE_OK) return with_outcome(r, r.status >= 400 ? Outcome::error_status : Outcome::ok);
  if (!t.head_done) return failed(r, Outcome::transport_error, failure_text(code));
  // An unreadable error body counts as empty.
  return failed(r, r.status >= 400 ? Outcome::error_status : Outcome::body_error, failure_text(code));
}

}  // namespace tw

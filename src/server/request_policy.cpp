/*
 * Decides from a request's head alone whether the loopback server takes it, and how a refusal is
 * told. admit runs framing, Host, Origin, method, fetch-metadata and body checks in a fixed order
 * and stops at the first refusal met. refusal_rows gives each Refusal its status, a French JSON
 * text whose {0} to {2} are filled from own_hosts, and a bilingual HTML page shared between
 * refusals. The remaining functions parse what the server needs later: Accept-Language, whether a
 * refusal should be HTML, the percent-decoded path and a single byte range.
 */
#include "server/request_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "engine/router.h"
#include "engine/text.h"

namespace tw {
namespace {

// Decimal digits only, no sign, no spaces, no overflow.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  // Every 19-digit number fits in 64 bits, since the largest, near 1e19, is below 2^64 (about
  // 1.8e19). The size cap alone therefore rules out overflow, and longer strings are refused even
  // when they are only leading zeros.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first non-digit, so input such as "12a" leaves end short of the
  // string's end and is refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::array<std::string, 3> own_hosts(int port) {
  const std::string p = ":" + std::to_string(port);
  return {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
}

bool json_content_type(const ServerRequest& request) {
  const std::string type = request.header("content-type");
  // Only the media type before any ';' counts, trimmed and lowercased: "Application/JSON;
  // charset=utf-8" passes. A missing header gives "", which fails.
  return ascii_lower(trimmed_blanks(std::string_view(type).substr(0, type.find(';')))) == "application/json";
}

std::string canonical_address(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// The address goes both into a double-quoted href and into the link text, so these four characters
// are replaced by entities.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

struct RefusalPage {
  const char* title_fr;
  const char* title_en;
  const char* text_fr;
  const char* text_en;
};

constexpr RefusalPage address_page{
    "Adresse refusée", "Address refused",
    "Tarnwick ne répond qu'à ses propres adresses sur cet ordinateur : ouvre le lien ci-dessous.",
    "Tarnwick only answers at its own addresses on this computer: open the link below."};
constexpr RefusalPage framed_page{
    "Page refusée", "Page refused",
    "Tarnwick ne s'affiche pas dans la page d'un autre site : ouvre-le directement.",
    "Tarnwick does not show inside another site's page: open it directly."};
constexpr RefusalPage busy_page{"Tarnwick est occupé", "Tarnwick is busy", "Réessaie dans un moment.",
                                "Try again in a moment."};
constexpr RefusalPage other_page{"Requête refusée", "Request refused",
                                 "Tarnwick ne répond pas à cette requête.",
                                 "Tarnwick does not answer this request."};

// One row per refusal: its status, the French text of its JSON reply ("{0}", "{1}" and
// "{2}" stand for the own hosts) and the page a browser asking for HTML gets.
struct RefusalRow {
  Refusal refusal;
  int status;
  const char* text;
  const RefusalPage* page;
};

// In the order of the enum, which row_of relies on.
constexpr RefusalRow refusal_rows[] = {
    {Refusal::bad_framing, 400, "Requête mal formée : longueur du corps ambiguë ou en-tête répété.",
     &other_page},
    {Refusal::length_required, 411, "Le corps de la requête doit annoncer sa longueur (Content-Length).",
     &other_page},
    {Refusal::foreign_host, 403, "Hôte refusé : seuls {0}, {1} et {2} sont servis.", &address_page},
    {Refusal::foreign_origin, 403, "Origine refusée : seules les pages de http://{0} ont accès au moteur.",
     &framed_page},
    {Refusal::cross_site, 403, "Requête refusée : elle vient d'un autre site.", &framed_page},
    {Refusal::method, 405,
     "Méthode refusée : seules les lectures répondent à un GET ; enregistrer, supprimer "
     "ou dépenser demande un POST avec un corps JSON.",
     &other_page},
    {Refusal::too_large, 413, "Requête trop lourde pour le moteur.", &other_page},
    {Refusal::not_json, 415, "Le corps de la requête doit être du JSON (Content-Type application/json).",
     &other_page},
    {Refusal::malformed, 400, "Requête mal formée : ligne illisible ou en-tête Host manquant.", &other_page},
    {Refusal::head_too_large, 431, "En-têtes de la requête trop longs.", &other_page},
    {Refusal::version, 505, "Version HTTP refusée : seuls HTTP/1.0 et HTTP/1.1 sont servis.", &other_page},
    {Refusal::busy, 503, "Le moteur est occupé : réessaie dans un moment.", &busy_page},
};

// Checked at compile time: row i must hold refusal i, and the table must end at busy, the last
// enumerator. An enumerator added without its row therefore fails the build.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < std::size(refusal_rows); ++i)
    if (refusal_rows[i].refusal != static_cast<Refusal>(i)) return false;
  return std::size(refusal_rows) == static_cast<std::size_t>(Refusal::busy) + 1;
}
static_assert(rows_in_enum_order(), "one row per refusal, in the enum's order");

// Indexes by the enum's value, which is valid only because the static_assert above holds.
const RefusalRow& row_of(Refusal refusal) { return refusal_rows[static_cast<std::size_t>(refusal)]; }

}  // namespace

int refusal_status(Refusal refusal) { return row_of(refusal).status; }

std::string refusal_text(Refusal refusal, int port) {
  const auto hosts = own_hosts(port);
  std::string text = row_of(refusal).text;
  for (std::size_t i = 0; i < hosts.size(); ++i)
    text = replace_all(std::move(text), "{" + std::to_string(i) + "}", hosts[i]);
  return text;
}

std::string refusal_page(Refusal refusal, Lang lang, int port) {
  const bool fr = lang == Lang::fr;
  const RefusalPage& page = *row_of(refusal).page;
  const std::string title = fr ? page.title_fr : page.title_en;
  const std::string text = fr ? page.text_fr : page.text_en;
  const std::string address = html_escape(canonical_address(port));
  return "<!doctype html>\n<html lang=\"" + std::string(fr ? "fr" : "en") +
         "\">\n<head><meta charset=\"utf-8\"><title>Tarnwick : " + title + "</title></head>\n<body>\n<h1>" +
         title + "</h1>\n<p>" + text + "</p>\n<p><a href=\"" + address + "\">" + address +
         "</a></p>\n</body>\n</html>\n";
}

bool own_host(std::string_view host, int port) {
  const std::string h = ascii_lower(host);
  for (const std::string& own : own_hosts(port)) {
    if (h == own) return true;
    if (port == 80 && h == own.substr(0, own.size() - 3)) return true;
  }
  return false;
}

bool own_origin(std::string_view origin, int port) {
  return origin.starts_with("http://") && own_host(origin.substr(7), port);
}

// Order decides which refusal a request gets. An admitted request has engine_call set for "/api/"
// targets and for every POST, and a non-zero body_length only for a POST.
Admission admit(const ServerRequest& request, int port, std::uint64_t max_body) {
  Admission a;
  const auto refuse = [&](Refusal r) {
    a.refusal = r;
    return a;
  };
  // Framing first, as the HTTP library read it: a length that two parties could read
  // differently lets a request hide inside another one.
  const std::size_t lengths = request.header_count("content-length");
  const bool encoded = request.chunked || request.has_header("transfer-encoding");
  // Two Content-Length headers, or one alongside chunking, are ambiguous framing. Chunking alone
  // is answered with a request for a length instead.
  if (lengths > 1 || (lengths == 1 && encoded)) return refuse(Refusal::bad_framing);
  if (encoded) return refuse(Refusal::length_required);
  const std::uint64_t length = request.body_length;
  // An HTTP/1.0 request without Host reaches own_host with "" and is refused as foreign_host; only
  // HTTP/1.1 calls a missing Host malformed.
  if (request.version >= 11 && !request.has_header("host")) return refuse(Refusal::malformed);
  // A target not starting with '/', such as an absolute URL or "*", is refused here too.
  if (request.header_count("host") > 1 || request.header_count("origin") > 1 ||
      !request.target.starts_with("/")) {
    return refuse(Refusal::bad_framing);
  }
  // Another site's name resolving to this machine (DNS rebinding) is not one of ours.
  if (!own_host(request.header("host"), port)) return refuse(Refusal::foreign_host);
  // A request without Origin passes this check.
  if (request.has_header("origin") && !own_origin(request.header("origin"), port)) {
    return refuse(Refusal::foreign_origin);
  }
  const std::string& method = request.method;
  const bool get = method == "GET" || method == "HEAD";
  if (!get && method != "POST") return refuse(Refusal::method);

  const bool api = request.target.starts_with("/api/");
  // Every POST counts as an engine call, even one outside "/api/", so a POST never reaches the GET
  // handlers.
  a.engine_call = api || !get;
  const bool sound = !api && request.target.starts_with("/sons/");
  // Following a link to the pages from elsewhere is fine; calling the engine, playing a
  // sound or showing a page inside another site's page is not.
  const std::string site = request.header("sec-fetch-site");
  // A missing Sec-Fetch-Site skips these checks. "none" marks an address the user opened directly.
  if (!site.empty() && site != "same-origin" && site != "none") {
    if (a.engine_call || sound) return refuse(Refusal::cross_site);
    const std::string mode = request.header("sec-fetch-mode");
    const std::string dest = request.header("sec-fetch-dest");
    // Cross-site, only a top-level navigation to a document passes: mode "no-cors", or dest
    // "iframe" or "image", is refused. A field that is absent is not held against the request.
    if ((!mode.empty() && mode != "navigate") || (!dest.empty() && dest != "document")) {
      return refuse(Refusal::cross_site);
    }
  }
  if (get) {
    // Any declared body on a GET or HEAD is refused, so an admitted read always keeps body_length
    // 0.
    if (length > 0) return refuse(Refusal::bad_framing);
    // A GET needs no body, so any page can make a browser send one: it only reads.
    // An unknown address is left to the routes, which say so.
    if (api && route_exists(request.target) && !route_reads(request.target)) return refuse(Refusal::method);
    return a;
  }
  // A JSON content type keeps out the plain forms and no-cors fetches any page may send.
  if (!json_content_type(request)) return refuse(Refusal::not_json);
  // The cap applies to the declared length before any byte of the body is read; a length equal to
  // max_body passes.
  if (length > max_body) return refuse(Refusal::too_large);
  a.body_length = length;
  return a;
}

// Keeps the fr or en item with a strictly higher q, so ties go to the earlier item.
// "en-US,fr;q=0.9" gives en; "de,fr;q=0.5" gives fr; "" gives fr, because q must exceed 0.
Lang preferred_language(std::string_view accept_language) {
  double best_q = 0;
  Lang best = Lang::fr;
  std::size_t start = 0;
  // Using <= reads the last item, after the final comma, once; start then moves past size and the
  // loop ends.
  while (start <= accept_language.size()) {
    std::size_t end = accept_language.find(',', start);
    if (end == std::string_view::npos) end = accept_language.size();
    std::string_view item = trimmed_blanks(accept_language.substr(start, end - start));
    start = end + 1;
    double q = 1;
    if (const auto semi = item.find(';'); semi != std::string_view::npos) {
      std::string_view param = trimmed_blanks(item.substr(semi + 1));
      item = trimmed_blanks(item.substr(0, semi));
      if (param.starts_with("q=") || param.starts_with("Q=")) {
        param.remove_prefix(2);
        // A q that does not parse stays 0 and can never win, so "fr;q=x" is ignored.
        q = 0;
        auto [p, ec] = std::from_chars(param.data(), param.data() + param.size(), q);
        if (ec != std::errc()) q = 0;
      }
    }
    // Only the primary subtag counts, lowercased: "FR-ca" gives "fr", and "*" matches neither
    // language.
    const std::string tag = ascii_lower(item.substr(0, item.find('-')));
    if ((tag == "fr" || tag == "en") && q > best_q) {
      best_q = q;
      best = tag == "fr" ? Lang::fr : Lang::en;
    }
  }
  return best;
}

bool wants_page(const ServerRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  if (request.target.starts_with("/api/")) return false;
  const std::string dest = request.header("sec-fetch-dest");
  if (dest == "document" || dest == "iframe" || dest == "frame") return true;
  return ascii_lower(request.header("accept")).find("text/html") != std::string::npos;
}

// "/a%20b?x=1" gives "/a b". "%2F" decodes to '/' like any other byte.
std::optional<std::string> decoded_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      out += target[i];
      continue;
    }
    // Fewer than two characters follow the '%', as in "/a%2".
    if (target.size() - i < 3) return std::nullopt;
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(target.data() + i + 1, target.data() + i + 3, value, 16);
    // Both characters must be hex digits; p falling short means the second was not.
    if (ec != std::errc() || p != target.data() + i + 3) return std::nullopt;
    if (value == 0) return std::nullopt;
    out += static_cast<char>(value);
    // Skips both hex digits: this step passes the first, and the loop's ++i passes the second.
    i += 2;
  }
  return out;
}

// Anything not understood yields whole, so a bad header never causes an error, only a full body.
RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  RangeAnswer whole;
  header = trimmed_blanks(header);
  if (!header.starts_with("bytes=")) return whole;
  std::string_view spec = trimmed_blanks(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view a = trimmed_blanks(spec.substr(0, dash));
  const std::string_view b = trimmed_blanks(spec.substr(dash + 1));
  RangeAnswer answer;
  // Suffix form: for size 1000, "-200" gives first 800 and length 200, while "-5000" is clipped to
  // all 1000 bytes from 0. "-0", or any suffix on an empty body, is unsatisfiable.
  if (a.empty()) {
    const auto suffix = parse_count(b);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeAnswer::unsatisfiable};
    answer.length = std::min(*suffix, size);
    answer.first = size - answer.length;
    answer.kind = RangeAnswer::part;
    return answer;
  }
  const auto first = parse_count(a);
  if (!first) return whole;
  // An open end, or an end past the body, stops at the last byte: on 1000 bytes, "bytes=900-1999"
  // gives first 900 and length 100.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    const auto parsed = parse_count(b);
    // An end before the start counts as no range at all, not as unsatisfiable.
    if (!parsed || *parsed < *first) return whole;
    last = std::min(*parsed, last);
  }
  // A start at or past the size is unsatisfiable, for example "bytes=1000-" on 1000 bytes. This
  // also covers any start on an empty body, so last - first + 1 never wraps.
  if (*first >= size) return {RangeAnswer::unsatisfiable};
  answer.kind = RangeAnswer::part;
  answer.first = *first;
  answer.length = last - *first + 1;
  return answer;
}

}  // namespace tw

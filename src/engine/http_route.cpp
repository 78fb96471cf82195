/*
 * Decides how outgoing requests reach a host. It reads the proxy and no_proxy variables from the
 * environment, as the header describes, and resolves the host's name to numeric addresses that can
 * be checked before any connection is made. Resolution, the public-address test and the trust file
 * all go through one shared DownloadSeams value, guarded by a mutex. An empty member of that value
 * falls back to getaddrinfo, public_address() or the system's certificates. Every lookup copies
 * the seams under the lock, so a set_download_seams call takes effect from the next lookup on.
 */
#include "engine/http_route.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/public_address.h"
#include "engine/text.h"

namespace tw {
namespace {

// Guards `seams`; readers never hold it beyond the copy made in current_seams.
std::mutex seams_mutex;
DownloadSeams seams;

// A copy is returned so that resolving or checking an address never runs while the lock is held.
DownloadSeams current_seams() {
  std::lock_guard lock(seams_mutex);
  return seams;
}

std::string_view without_brackets(std::string_view host) {
  // "[::1]" gives "::1"; a lone "[" or a text with only one bracket is left unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// A numeric address as its bytes (4 or 16), or none.
std::optional<std::string> address_bytes(std::string_view text) {
  // inet_pton needs a NUL-terminated string, hence the copy of the view.
  const std::string s(text);
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, s.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 4);
  if (::inet_pton(AF_INET6, s.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 16);
  return std::nullopt;
}

// "10.0.0.0/8", "fd00::/8" or a lone address, against a numeric host.
bool in_address_entry(const std::string& host_bytes, std::string_view entry) {
  const auto slash = entry.find('/');
  const auto net = address_bytes(entry.substr(0, slash));
  // An IPv4 entry never matches an IPv6 host or the reverse, and a name entry gives no bytes, so
  // it fails here.
  if (!net || net->size() != host_bytes.size()) return false;
  std::size_t bits = net->size() * 8;
  if (slash != std::string_view::npos) {
    const std::string digits(entry.substr(slash + 1));
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    bits = std::min(bits, std::size_t(std::stoi(digits)));
  }
  return same_prefix(host_bytes.data(), net->data(), static_cast<int>(bits));
}

// A name entry matches the name and its subdomains ("example.com" and ".example.com"
// both cover "www.example.com").
bool in_name_entry(std::string_view host, std::string_view entry) {
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  if (host.substr(host.size() - entry.size()) != entry) return false;
  // Against "badexample.com", the entry "example.com" matches as a suffix, but the character
  // before it is 'b', not '.', so it is refused.
  return host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.';
}

bool excepted(std::string_view host_text, std::string_view list) {
  // A lone "*" excepts every host before the host is even parsed.
  if (trimmed(list) == "*") return true;
  // The host is lowercased, unbracketed and stripped of trailing dots, so "Example.COM." compares
  // as "example.com".
  std::string host = ascii_lower(without_brackets(host_text));
  while (host.ends_with('.')) host.pop_back();
  // A numeric host is compared only with address entries, and a name only with name entries.
  const auto host_bytes = address_bytes(host);
  const std::string entries = ascii_lower(list);
  std::size_t start = 0;
  while (start < entries.size()) {
    // Entries are split on commas, spaces and tabs. When no separator is left, end is the size, so
    // start moves past the end and the loop stops.
    const std::size_t end = std::min(entries.find_first_of(", \t", start), entries.size());
    std::string_view entry = std::string_view(entries).substr(start, end - start);
    while (entry.ends_with('.')) entry.remove_suffix(1);
    start = end + 1;
    // Runs of separators such as ", " leave empty entries, which are skipped.
    if (entry.empty()) continue;
    if (host_bytes ? in_address_entry(*host_bytes, without_brackets(entry)) : in_name_entry(host, entry)) return true;
  }
  return false;
}

std::string first_set(std::initializer_list<const char*> names) {
  // The first variable holding more than blanks wins, trimmed; "https_proxy= " falls through to
  // HTTPS_PROXY.
  for (const char* name : names)
    if (auto value = env_text(name); value && !trimmed(*value).empty()) return std::string(trimmed(*value));
  return {};
}

std::vector<std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed lookup gives an empty list, which the header reads as no addresses.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::string> out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = a->ai_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || !::inet_ntop(a->ai_family, bytes, text, sizeof text))
      continue;
    // Duplicate addresses are dropped and getaddrinfo's order is kept, since callers try addresses
    // in that order.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return out;
}

}  // namespace

void set_download_seams(DownloadSeams replacement) {
  std::lock_guard lock(seams_mutex);
  seams = std::move(replacement);
}

std::string https_proxy_for(std::string_view host) {
  const std::string proxy = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  // no_proxy is read only when a proxy is set; an empty result means connect directly.
  if (proxy.empty() || excepted(host, first_set({"no_proxy", "NO_PROXY"}))) return {};
  return proxy;
}

std::vector<std::string> resolve_host(const std::string& host) {
  const std::string name(without_brackets(host));
  // A numeric host is returned as it is, so a resolve seam never sees numeric hosts.
  if (address_bytes(name)) return {name};
  const DownloadSeams s = current_seams();
  return s.resolve ? s.resolve(name) : system_resolve(name);
}

bool counts_as_public(const sockaddr* address) {
  const DownloadSeams s = current_seams();
  return s.is_public ? s.is_public(address) : public_address(address);
}

bool counts_as_public(const std::string& numeric) {
  sockaddr_in in{};
  // IPv4 text is tried first, then IPv6; the port stays zero because only the address is judged.
  if (::inet_pton(AF_INET, numeric.c_str(), &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    return counts_as_public(reinterpret_cast<const sockaddr*>(&in));
  }
  sockaddr_in6 in6{};
  if (::inet_pton(AF_INET6, numeric.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    return counts_as_public(reinterpret_cast<const sockaddr*>(&in6));
  }
  // Names and malformed texts never count as public.
  return false;
}

std::string trusted_certificates() { return current_seams().trust_file; }

}  // namespace tw

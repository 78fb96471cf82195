#pragma once
// How a request whose target must be public reaches it: directly, or through the
// proxy that the environment names for it. Either way its host's addresses are
// resolved here, so that what is checked is what gets connected to; a proxy is
// asked to connect to a checked address, never to a name it would resolve itself.
#include <sys/socket.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// What those checks stand on. Tests replace them so that nothing leaves loopback;
// an empty member means the system's own. Safe to set while no request runs.
struct DownloadSeams {
  std::function<std::vector<std::string>(const std::string& host)> resolve;  // numeric addresses
  std::function<bool(const sockaddr*)> is_public;
  std::string trust_file;  // PEM certificates that TLS trusts instead of the system's
};
void set_download_seams(DownloadSeams seams);

// The https proxy that the environment names for this host, read as libcurl reads
// it ("https_proxy", "HTTPS_PROXY", then "all_proxy", "ALL_PROXY"); empty when none
// is set or when "no_proxy" / "NO_PROXY" excepts the host ("*" for every host, a
// domain with its subdomains, an address or an address range "10.0.0.0/8").
std::string https_proxy_for(std::string_view host);

// The host's addresses as numeric texts, in the order to try (a numeric host, with
// or without its brackets, gives itself); empty when it has none.
std::vector<std::string> resolve_host(const std::string& host);

// public_address(), unless a test said otherwise.
bool counts_as_public(const sockaddr* address);
// The same for a numeric address text; false for anything else.
bool counts_as_public(const std::string& numeric);

// The file of certificates TLS trusts instead of the system's; empty for the system's.
std::string trusted_certificates();

}  // namespace tw

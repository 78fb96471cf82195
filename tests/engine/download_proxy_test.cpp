/*
 * Tests downloads through an HTTPS proxy taken from the environment. The ProxyDownload fixture
 * points https_proxy at a loopback CONNECT proxy that tunnels every request to one TLS host. It
 * also installs download seams: a fixed name resolver and the trust file for that host's
 * certificate. The tests check that the resolved address is judged public before the proxy is
 * asked, that no_proxy sends the download straight out, and that the services' own hosts go
 * through the proxy by name. https_proxy_for is then checked case by case against the environment
 * rules libcurl applies.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>

#include "engine/fal_client.h"
#include "engine/http_route.h"
#include "engine/keys.h"
#include "engine/public_address.h"
#include "support/connect_proxy.h"
#include "support/fake_http_service.h"
#include "support/temp_dir.h"
#include "support/tls_service.h"

namespace tw {
namespace {

// The PNG signature followed by four filler bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "....";
constexpr const char* kRefused = "Téléchargement refusé : le fichier n'est pas sur une adresse publique en https";

std::string error_of(const Result<std::string>& r) { return r.ok() ? "(ok)" : r.error(); }

// Names as a resolver gives them here; nothing else resolves.
std::vector<std::string> resolve(const std::string& host) {
  // files.example.test has both address families. intranet and home resolve only to private or
  // loopback addresses, and mixed has a private one next to a public one.
  static const std::map<std::string, std::vector<std::string>> kNames = {
      {"files.example.test", {"2a00:1450:4007::200e", "8.8.8.8"}},
      {"six.example.test", {"2a00:1450:4007::200e"}},
      {"intranet.example.test", {"10.99.0.1"}},
      {"mixed.example.test", {"8.8.8.8", "192.168.1.5"}},
      {"home.example.test", {"127.0.0.1"}},
  };
  const auto it = kNames.find(host);
  return it == kNames.end() ? std::vector<std::string>{} : it->second;
}

// A proxy on loopback, as an office or a VPN sets one, tunnelling every CONNECT to a
// host whose certificate is for "files.example.test".
class ProxyDownload : public testing::Test {
 protected:
  void SetUp() override {
    setenv("FAL_BASE", service_.base().c_str(), 1);
    setenv("https_proxy", proxy_.url().c_str(), 1);
    // The seams are the resolver, the address check, which only NoProxyIsHonoured fills, and the
    // certificate file. TearDown clears them and the proxy variables so later tests see neither.
    set_download_seams({resolve, nullptr, files_.authority_file()});
  }
  void TearDown() override {
    set_download_seams({});
    for (const char* name : {"https_proxy", "no_proxy"}) unsetenv(name);
  }
  Result<std::string> fetch(const std::string& url) { return fetch_bytes(dir_.path(), url); }

  test::TempDir dir_;
  test::FakeHttpService service_;
  test::SignedTlsHost files_{"files.example.test", "/a.png", kPng};
  test::ConnectProxy proxy_{files_.port()};
};

TEST_F(ProxyDownload, TheProxyIsAskedForTheCheckedAddress) {
  auto bytes = fetch("https://files.example.test/a.png");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes.value(), kPng);
  // TLS is still checked against the URL's name, whatever address it goes to.
  EXPECT_NE(error_of(fetch("https://six.example.test/a.png")).find("certificat"), std::string::npos);
  // The proxy is asked for a checked numeric address with IPv6 in brackets, never for the name:
  // one CONNECT per download.
  EXPECT_EQ(proxy_.targets(), (std::vector<std::string>{"8.8.8.8:443", "[2a00:1450:4007::200e]:443"}));
}

TEST_F(ProxyDownload, ATargetThatIsNotPublicNeverReachesTheProxy) {
  for (const char* url : {"https://10.99.0.1:8443/a.png", "https://[64:ff9b:1::a63:1]:8443/a.png",
                          "https://[::ffff:127.0.0.1]/a.png", "https://intranet.example.test/a.png",
                          "https://mixed.example.test/a.png", "https://home.example.test/a.png"}) {
    // rfind(kRefused, 0) == 0 means the error starts with kRefused. The cases are a private
    // literal, a local-use NAT64 prefix, IPv4-mapped loopback, and names with a private address;
    // mixed is refused although one of its addresses is public.
    EXPECT_EQ(error_of(fetch(url)).rfind(kRefused, 0), 0u) << url;
  }
  // A name only the proxy could resolve is not taken on trust.
  EXPECT_EQ(error_of(fetch("https://unknown.example.test/a.png")),
            "Téléchargement du fichier impossible : adresse introuvable (pas de réseau, ou nom inconnu) : vérifie ta "
            "connexion à Internet, puis réessaie.");
  // No refused download reached the proxy or the files host.
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{});
  EXPECT_EQ(files_.requests_answered(), 0);
}

// With the host excepted, the download goes straight to the address resolved here,
// checked as it connects (loopback counts as public for this one test).
TEST_F(ProxyDownload, NoProxyIsHonoured) {
  const auto loopback_too = [](const sockaddr* a) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return public_address(a) || (a->sa_family == AF_INET && in->sin_addr.s_addr == htonl(INADDR_LOOPBACK));
  };
  const auto here = [](const std::string& host) {
    return host == "files.example.test" ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
  };
  set_download_seams({here, loopback_too, files_.authority_file()});
  const std::string port = std::to_string(files_.port());
  const std::string url = "https://files.example.test:" + port + "/a.png";
  setenv("no_proxy", "localhost, .example.test", 1);
  auto bytes = fetch(url);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes.value(), kPng);
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{});
  setenv("no_proxy", "example.com", 1);
  EXPECT_EQ(error_of(fetch(url)), "(ok)");
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{"127.0.0.1:" + port});
}

// The services' own hosts go through the proxy as the environment says, by name.
TEST_F(ProxyDownload, TheServicesOwnCallsKeepTheProxy) {
  // A key in an in-memory store lets fal_post sign its request, and FAL_BASE on files.example.test
  // makes that host the services' own.
  auto store = std::make_shared<MemorySecretStore>();
  set_secret_store(store);
  ASSERT_TRUE(store->store(KeyEntry::fal, "key-id-1234:second-part-secret").ok());
  setenv("FAL_BASE", "https://files.example.test/", 1);
  EXPECT_EQ(fetch("https://files.example.test/a.png").value(), kPng);
  const auto reply = fal_post(dir_.path(), "fal-ai/flux/schnell", Json::object());
  EXPECT_EQ(reply.error().rfind("fal.ai a répondu 404", 0), 0u);
  // The download and the fal call each send CONNECT by name on port 443, unlike the numeric
  // targets above. The fal call reaches the files host, which answers 404.
  EXPECT_EQ(proxy_.targets(), (std::vector<std::string>{"files.example.test:443", "files.example.test:443"}));
}

// "*" excepts every host. A domain matches itself and its subdomains with or without a leading
// dot, ignoring case and a trailing dot, and only whole labels count, so le.test misses
// example.test. Lists split on commas or spaces, CIDR ranges match only address literals, and IPv6
// brackets are ignored.
TEST(HttpsProxy, TheEnvironmentAsLibcurlReadsIt) {
  const struct {
    const char* no_proxy;
    const char* host;
    bool proxied;
  } cases[] = {
      {"", "files.example.test", true},
      {"*", "files.example.test", false},
      {"example.test", "files.example.test", false},
      {".example.test", "files.example.test", false},
      {"example.test", "example.test", false},
      {"EXAMPLE.test.", "Files.Example.Test.", false},
      {"le.test", "example.test", true},
      {"other.test, example.test", "a.b.example.test", false},
      {"other.test example.test", "a.example.test", false},
      {"10.0.0.0/8", "10.99.0.1", false},
      {"10.0.0.0/8", "11.0.0.1", true},
      {"8.8.8.8", "8.8.8.8", false},
      {"fd00::/8", "[fd12::1]", false},
      {"[::1]", "::1", false},
      {"10.0.0.0/8", "ten.example.test", true},
  };
  setenv("https_proxy", "http://proxy.office:3128", 1);
  for (const auto& c : cases) {
    setenv("no_proxy", c.no_proxy, 1);
    EXPECT_EQ(https_proxy_for(c.host), c.proxied ? "http://proxy.office:3128" : "") << c.no_proxy << " " << c.host;
  }
  unsetenv("no_proxy");
  unsetenv("https_proxy");
  // ALL_PROXY is used when no HTTPS proxy is set, and HTTPS_PROXY in upper case takes precedence
  // over it; with none set, the empty result means connect directly.
  setenv("ALL_PROXY", "socks5://127.0.0.1:1080", 1);
  EXPECT_EQ(https_proxy_for("files.example.test"), "socks5://127.0.0.1:1080");
  setenv("HTTPS_PROXY", "http://10.0.0.2:8080", 1);
  EXPECT_EQ(https_proxy_for("files.example.test"), "http://10.0.0.2:8080");
  unsetenv("ALL_PROXY");
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(https_proxy_for("files.example.test"), "");
}

}  // namespace
}  // namespace tw

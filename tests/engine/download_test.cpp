/*
 * Tests the download path and the HTTP client under it against local fake services. The Download
 * fixture points FAL_BASE at a plain HTTP loopback host, which makes that host the services' own
 * and lets it be fetched. fetch returns raw bytes; picture returns a data URL once the bytes are
 * known to be an image. The tests cover the headers sent, gzip, French error texts, redirect and
 * scheme limits, hiding the key, refusing non-public addresses, TLS checks, the size cap and the
 * route's memory budget. The HttpClient tests call http_get and http_post_json directly.
 */
#include <gtest/gtest.h>

#include "engine/fal_client.h"
#include "engine/http_client.h"
#include "engine/http_route.h"
#include "engine/keys.h"
#include "engine/media_kind.h"
#include "engine/route_memory.h"
#include "support/bounded.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/temp_dir.h"
#include "support/tls_service.h"

namespace tw {
namespace {

using test::FakeHttpService;
using test::LimitedMemory;

std::string error_of(const Result<std::string>& r) { return r.ok() ? "(ok)" : r.error(); }

const std::string kPng = test::png_file();

// Files on the fal.ai base's own host, as the fakes serve them.
class Download : public testing::Test {
 protected:
  void SetUp() override { setenv("FAL_BASE", host_.base().c_str(), 1); }
  Result<std::string> fetch(const std::string& url) { return fetch_bytes(dir_.path(), url); }
  Result<std::string> picture(const std::string& url) { return url_to_data_url(dir_.path(), url); }

  test::TempDir dir_;
  FakeHttpService host_;
};

TEST_F(Download, WithoutAnyHeaderOfOurOwn) {
  host_.reply("GET", "/a.png", {200, kPng, "image/png"});
  auto bytes = fetch(host_.url("a.png?sig=1"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes.value(), kPng);
  const auto sent = host_.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/a.png?sig=1");
  EXPECT_FALSE(sent.has_header("Authorization"));
  EXPECT_FALSE(sent.has_header("Content-Type"));
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_EQ(sent.body, "");
  // The data URL's type comes from the bytes, here PNG.
  EXPECT_EQ(picture(host_.url("a.png")).value(), data_url("image/png", kPng));
}

TEST_F(Download, EmptyRepliesAndGzip) {
  host_.reply("GET", "/none", {204, "", "image/png"});
  // A 204 with no body gives an empty string, not an error.
  EXPECT_EQ(fetch(host_.url("none")).value(), "");
  // The fake packs replies when asked for gzip; the bytes come back unpacked.
  const std::string text(100000, 'a');
  host_.reply("GET", "/big.txt", {200, text, "text/plain"});
  EXPECT_EQ(fetch(host_.url("big.txt")).value(), text);
}

// A picture is told by its bytes, whatever type it is served with.
TEST_F(Download, PicturesAreToldByTheirBytes) {
  host_.reply("GET", "/picture", {200, kPng, "image/jpeg"});
  // PNG bytes served as image/jpeg become an image/png data URL, while HTML served as image/png is
  // refused with kNotAPicture.
  host_.reply("GET", "/page", {200, "<!doctype html><html>Not found</html>", "image/png"});
  EXPECT_EQ(picture(host_.url("picture")).value(), data_url("image/png", kPng));
  EXPECT_EQ(error_of(picture(host_.url("page"))), kNotAPicture);
}

TEST_F(Download, FailuresNameWhatFailedInFrench) {
  host_.reply("GET", "/gone", {404, "not here", "text/plain"});
  host_.handle("GET", "/moved", FakeHttpService::redirect(host_.url("gone")));
  // drop_after closes the connection before the reply is complete, and the error says it was cut.
  host_.handle("GET", "/cut", FakeHttpService::drop_after(1000, 100));
  EXPECT_EQ(error_of(fetch(host_.url("gone"))),
            "Téléchargement du fichier impossible : " + host_.url("gone") + " a répondu 404. Relance la génération.");
  // After a redirect, the error names the final URL and the one it was redirected from.
  EXPECT_EQ(error_of(fetch(host_.url("moved"))), "Téléchargement du fichier impossible : " + host_.url("gone") +
                                                     " a répondu 404 (redirigé depuis " + host_.url("moved") +
                                                     "). Relance la génération.");
  EXPECT_EQ(error_of(fetch(host_.url("cut"))),
            "Téléchargement du fichier interrompu : connexion coupée avant la fin de la réponse : réessaie.");
  // FAL_BASE moves to port 1 on loopback so the address is allowed; nothing listens there, so the
  // connection fails.
  setenv("FAL_BASE", "http://127.0.0.1:1/", 1);
  EXPECT_EQ(error_of(fetch("http://127.0.0.1:1/nothing-listens")),
            "Téléchargement du fichier impossible : connexion impossible (le serveur ne répond pas) : vérifie ta "
            "connexion à Internet, puis réessaie.");
}

// The key's parts, wherever a hostile redirect puts them, never reach the text.
TEST_F(Download, TheKeyIsHiddenInTheUrlsNamed) {
  auto store = std::make_shared<MemorySecretStore>();
  set_secret_store(store);
  ASSERT_TRUE(store->store(KeyEntry::fal, "key-id-1234:second-part-secret").ok());
  host_.reply("GET", "/gone", {404, "", "text/plain"});
  // The secret part returns in the redirect's URL and the id sits in the first URL's query. Both
  // must be masked in the error while the status stays visible.
  host_.handle("GET", "/moved", FakeHttpService::redirect(host_.url("gone?k=second-part-secret")));
  const std::string error = error_of(fetch(host_.url("moved?id=key-id-1234")));
  EXPECT_EQ(error.find("second-part-secret"), std::string::npos) << error;
  EXPECT_EQ(error.find("key-id-1234"), std::string::npos) << error;
  EXPECT_NE(error.find("a répondu 404"), std::string::npos) << error;
}

TEST_F(Download, AtMostFiveRedirects) {
  // Each of r0 to r5 redirects to the next. r5 is then given a plain reply, which replaces its
  // redirect, so r0 reaches "five" after exactly five redirects.
  for (int i = 0; i < 6; ++i) {
    host_.handle("GET", "/r" + std::to_string(i), FakeHttpService::redirect(host_.url("r" + std::to_string(i + 1))));
  }
  host_.reply("GET", "/r6", {200, "end", "text/plain"});
  host_.reply("GET", "/r5", {200, "five", "text/plain"});
  EXPECT_EQ(fetch(host_.url("r0")).value(), "five");  // r0..r4 redirect five times
  // A redirect's own body is no part of the file.
  host_.handle("GET", "/r0", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", host_.url("r1"));
    res.set_content("Found. Redirecting to /r1", "text/plain");
  });
  EXPECT_EQ(fetch(host_.url("r0")).value(), "five");
  // Giving r5 its redirect back makes six hops, one over the limit.
  host_.handle("GET", "/r5", FakeHttpService::redirect(host_.url("r6")));
  EXPECT_NE(error_of(fetch(host_.url("r0"))).find("trop de redirections"), std::string::npos);
}

TEST_F(Download, OnlyHttpAndHttps) {
  host_.handle("GET", "/to-file", FakeHttpService::redirect("file:///etc/passwd"));
  host_.handle("GET", "/to-ftp", FakeHttpService::redirect("ftp://127.0.0.1/x"));
  // file, ftp, a data URL in upper case and a relative path are refused, both directly and as
  // redirect targets. Only the two redirecting pages are requested, hence the count of 2.
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                 std::string("DATA:text/plain,hi"), std::string("etc/passwd"),
                                 host_.url("to-file"), host_.url("to-ftp")}) {
    EXPECT_FALSE(fetch(url).ok()) << url;
  }
  EXPECT_EQ(host_.request_count(), 2u);
}

// A reply may not make the engine read this machine: any other host on loopback,
// by number or by name, directly or through a redirect from the trusted host.
TEST_F(Download, NothingFromThisMachineButTheServicesOwnHost) {
  // other is a second loopback host that is not FAL_BASE; tls is a self-signed HTTPS host on
  // loopback.
  FakeHttpService other;
  test::SelfSignedTlsService tls;
  other.reply("GET", "/secret", {200, kPng, "image/png"});
  host_.handle("GET", "/to-other", FakeHttpService::redirect(other.url("secret")));
  const std::string port = std::to_string(other.port());
  // The same machine, reached by IPv4, by the name localhost, by IPv6 ::1, by a hex-written
  // address, through a redirect from the trusted host, and over TLS.
  for (const std::string& url :
       {other.url("secret"), "http://localhost:" + port + "/secret", "http://[::1]:" + port + "/secret",
        "http://0x7f000001:" + port + "/secret", host_.url("to-other"), tls.url("a.png")}) {
    const std::string error = error_of(fetch(url));
    EXPECT_EQ(error.rfind("Téléchargement refusé : le fichier n'est pas sur une adresse publique en https", 0), 0u)
        << url << ": " << error;
  }
  EXPECT_EQ(other.request_count(), 0u);
  EXPECT_EQ(tls.requests_answered(), 0);
  // The Anthropic base's host is the services' own too.
  setenv("ANTHROPIC_BASE", other.base().c_str(), 1);
  EXPECT_EQ(fetch(other.url("secret")).value(), kPng);
  unsetenv("ANTHROPIC_BASE");
}

// A row per range of the registries (and of multicast and reserved space), with
// the public neighbours that must stay reachable.
TEST(PublicAddress, OnlyThePublicInternet) {
  const struct {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},
      {"151.101.1.69", true},
      {"2a00:1450:4007::200e", true},
      {"2620:4f:8000::1", true},  // AS112, globally reachable
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"10.1.2.3", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"100.128.0.1", true},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"169.254.169.254", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.0.0.1", false},
      {"192.0.0.8", false},
      {"192.0.0.9", true},   // port control protocol anycast
      {"192.0.0.10", true},  // TURN anycast
      {"192.0.0.170", false},
      {"192.0.2.1", false},
      {"192.31.196.1", true},  // AS112
      {"192.52.193.1", true},  // automatic multicast tunnelling
      {"192.88.99.1", false},
      {"192.168.1.1", false},
      {"192.175.48.1", true},  // AS112
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.20.0.1", true},
      {"198.51.100.1", false},
      {"203.0.113.1", false},
      {"224.0.0.1", false},
      {"239.255.255.255", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"::", false},
      {"::1", false},
      {"::a00:1", false},  // IPv4-compatible (deprecated)
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::ffff:0:8.8.8.8", false},  // IPv4-translated
      {"::ffff:0:a00:1", false},
      {"64:ff9b::a00:1", false},
      {"64:ff9b::808:808", true},
      {"64:ff9b:1::a63:1", false},  // local-use translation
      {"64:ff9b:1::808:808", false},
      {"100::1", false},
      {"100:0:0:1::1", false},
      {"2001::1", false},  // Teredo
      {"2001:1::1", true},
      {"2001:1::2", true},
      {"2001:1::3", true},
      {"2001:1::4", false},
      {"2001:2::1", false},
      {"2001:2:0:1::1", false},
      {"2001:3::1", true},
      {"2001:4:112::1", true},
      {"2001:5::1", false},
      {"2001:10::1", false},
      {"2001:1f::1", false},
      {"2001:20::1", false},
      {"2001:2f:ffff::1", false},
      {"2001:30::1", false},
      {"2001:1ff::1", false},
      {"2001:200::1", true},  // past the protocol assignments
      {"2001:db8::1", false},
      {"2002:808:808::1", false},
      {"3fff::1", false},
      {"3fff:fff::1", false},
      {"3fff:1000::1", true},
      {"5f00::1", false},
      {"5f00:ffff::1", false},
      {"4000::1", false},  // outside global unicast
      {"fc00::1", false},
      {"fd00::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"ff02::1", false},
      {"localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(counts_as_public(std::string(c.address)), c.is_public) << c.address;
}

TEST_F(Download, TlsIsVerified) {
  // A self-signed certificate is refused even on the FAL_BASE host, before any request is
  // answered.
  test::SelfSignedTlsService unsigned_host;
  setenv("FAL_BASE", unsigned_host.url("").c_str(), 1);
  const std::string error = error_of(fetch(unsigned_host.url("a.png")));
  EXPECT_NE(error.find("certificat"), std::string::npos) << error;
  EXPECT_EQ(unsigned_host.requests_answered(), 0);
}

TEST_F(Download, ABodyOverTheCapFailsInsteadOfBeingCut) {
  // The message names 300 Mo, the cap kMaxFileBytes.
  const std::string too_large = "Fichier trop volumineux : le téléchargement dépasse 300 Mo.";
  // Announced: refused before reading. Chunked: read up to the cap, then refused.
  host_.handle("GET", "/announced", FakeHttpService::stream_bytes(kMaxFileBytes + 1));
  EXPECT_EQ(error_of(fetch(host_.url("announced"))), too_large);
#ifndef __SANITIZE_ADDRESS__
  // A minute of page faults under the sanitizers; TheCapIsExact covers the same path there.
  host_.handle("GET", "/chunked", FakeHttpService::stream_bytes(kMaxFileBytes + 1, false));
  EXPECT_EQ(error_of(fetch(host_.url("chunked"))), too_large);
#endif
}

TEST_F(Download, WhatARouteHoldsCountsInItsMemory) {
  host_.reply("GET", "/a.png", {200, kPng + std::string(10000, '.'), "image/png"});
  {
    // A 1 MiB budget is enough for the picture and its data URL.
    LimitedMemory memory(1 << 20);
    RouteMemoryScope scope(memory);
    ASSERT_TRUE(picture(host_.url("a.png")).ok());
    // 10070 is the served body, the PNG sample plus 10000 dots. Holding it and its base64 at 4/3
    // of that size, 13426, takes at least 23496.
    EXPECT_GE(memory.taken, 10070u + 10070u * 4 / 3);  // the bytes, then their base64
  }
  for (bool announced : {true, false}) {
    // A 100000-byte body, announced or chunked, is over a 50000 budget. Both fetch_bytes and
    // http_get report kMemoryFull, since the file cap is far larger.
    host_.handle("GET", "/big", FakeHttpService::stream_bytes(100000, announced));
    LimitedMemory memory(50000);
    RouteMemoryScope scope(memory);
    EXPECT_EQ(error_of(fetch(host_.url("big"))), kMemoryFull);
    EXPECT_EQ(http_get(host_.url("big"), std::chrono::seconds(10), kMaxFileBytes).error, kMemoryFull);
  }
}

TEST(HttpClient, TheCapIsExactAndCountsUnpackedBytes) {
  FakeHttpService host;
  for (bool announced : {true, false}) {
    // Ten bytes fit a cap of 10 exactly and are too large for a cap of 9, with or without an
    // announced length.
    host.handle("GET", "/ten", FakeHttpService::stream_bytes(10, announced));
    auto fits = http_get(host.url("ten"), std::chrono::seconds(10), 10);
    EXPECT_EQ(fits.outcome, HttpResponse::Outcome::ok);
    EXPECT_EQ(fits.body, std::string(10, 'x'));
    EXPECT_EQ(http_get(host.url("ten"), std::chrono::seconds(10), 9).outcome, HttpResponse::Outcome::too_large);
  }
  // A few hundred bytes of gzip on the wire that unpack past the cap.
  host.reply("GET", "/bomb.json", {200, "[" + std::string(1 << 20, ' ') + "]", "application/json"});
  EXPECT_EQ(http_get(host.url("bomb.json"), std::chrono::seconds(10), 64 << 10).outcome,
            HttpResponse::Outcome::too_large);
}

TEST(HttpClient, AKeyNeverFollowsARedirectToAnotherHost) {
  FakeHttpService first, other;
  other.reply("POST", "/landing", {200, "{}"});
  other.reply("GET", "/landing", {200, "{}"});
  // Another host name, then the same name on another port.
  first.handle("POST", "/by-name",
               FakeHttpService::redirect("http://localhost:" + std::to_string(other.port()) + "/landing", 307));
  first.handle("POST", "/by-port", FakeHttpService::redirect(other.url("landing"), 307));
  for (const char* path : {"by-name", "by-port"}) {
    auto r = http_post_json(first.url(path), {{"Authorization", "Key secret"}}, "{}", std::chrono::seconds(10));
    EXPECT_EQ(r.outcome, HttpResponse::Outcome::ok) << r.error;
  }
  // Both redirects landed, neither carried Authorization, and the first request did.
  ASSERT_EQ(other.request_count(), 2u);
  for (const auto& sent : other.requests()) {
    EXPECT_FALSE(sent.has_header("Authorization")) << sent.target;
  }
  EXPECT_EQ(first.requests().at(0).header("Authorization"), "Key secret");
}

TEST(HttpClient, HeadersThatWouldSplitTheRequestAreRefused) {
  FakeHttpService host;
  // A CR LF inside a header value would start a new header line; the client refuses before
  // connecting, so the host receives nothing.
  auto r = http_post_json(host.url("x"), {{"Authorization", "Key a\r\nX-Evil: 1"}}, "{}", std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, HttpResponse::Outcome::transport_error);
  EXPECT_EQ(host.request_count(), 0u);
}

}  // namespace
}  // namespace tw

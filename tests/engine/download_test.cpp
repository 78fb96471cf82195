#include <gtest/gtest.h>

#include "engine/fal_client.h"
#include "engine/http_client.h"
#include "support/fake_http_service.h"
#include "support/tls_service.h"

namespace tw {
namespace {

using test::FakeHttpService;

std::string error_of(const Result<std::string>& r) { return r.ok() ? "(ok)" : r.error(); }

TEST(FetchBytes, DownloadsWithoutAnyHeaderOfOurOwn) {
  FakeHttpService host;
  host.reply("GET", "/a.png", {200, "\x89PNG....", "image/png"});
  auto bytes = fetch_bytes(host.url("a.png?sig=1"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes.value(), "\x89PNG....");
  const auto sent = host.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/a.png?sig=1");
  EXPECT_FALSE(sent.has_header("Authorization"));
  EXPECT_FALSE(sent.has_header("Content-Type"));
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(url_to_data_url(host.url("a.png")).value(), "data:image/png;base64,iVBORy4uLi4=");
}

TEST(FetchBytes, EmptyRepliesAndGzip) {
  FakeHttpService host;
  host.reply("GET", "/none", {204, "", "image/png"});
  EXPECT_EQ(fetch_bytes(host.url("none")).value(), "");
  EXPECT_EQ(url_to_data_url(host.url("none")).value(), "data:image/jpeg;base64,");
  // The fake packs replies when asked for gzip; the bytes come back unpacked.
  const std::string text(100000, 'a');
  host.reply("GET", "/big.txt", {200, text, "text/plain"});
  EXPECT_EQ(fetch_bytes(host.url("big.txt")).value(), text);
}

TEST(FetchBytes, FailedStatusesNameTheUrls) {
  FakeHttpService host;
  host.reply("GET", "/gone", {404, "not here", "text/plain"});
  host.handle("GET", "/moved", FakeHttpService::redirect(host.url("gone")));
  EXPECT_EQ(error_of(fetch_bytes(host.url("gone"))), host.url("gone") + ": status code 404");
  EXPECT_EQ(error_of(fetch_bytes(host.url("moved"))),
            host.url("gone") + ": status code 404 (redirected from " + host.url("moved") + ")");
}

TEST(FetchBytes, AtMostFiveRedirects) {
  FakeHttpService host;
  for (int i = 0; i < 6; ++i) {
    host.handle("GET", "/r" + std::to_string(i),
                FakeHttpService::redirect(host.url("r" + std::to_string(i + 1))));
  }
  host.reply("GET", "/r6", {200, "end", "text/plain"});
  host.reply("GET", "/r5", {200, "five", "text/plain"});
  EXPECT_EQ(fetch_bytes(host.url("r0")).value(), "five");  // r0..r4 redirect five times
  host.handle("GET", "/r5", FakeHttpService::redirect(host.url("r6")));
  EXPECT_NE(error_of(fetch_bytes(host.url("r0"))).find("redirect"), std::string::npos);
}

TEST(FetchBytes, OnlyHttpAndHttps) {
  FakeHttpService host;
  host.handle("GET", "/to-file", FakeHttpService::redirect("file:///etc/passwd"));
  host.handle("GET", "/to-ftp", FakeHttpService::redirect("ftp://127.0.0.1/x"));
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                 std::string("DATA:text/plain,hi"), std::string("etc/passwd"),
                                 host.url("to-file"), host.url("to-ftp")}) {
    auto got = fetch_bytes(url);
    EXPECT_FALSE(got.ok()) << url;
  }
  EXPECT_EQ(host.request_count(), 2u);
}

TEST(FetchBytes, TlsIsVerified) {
  test::SelfSignedTlsService unsigned_host;
  auto got = fetch_bytes(unsigned_host.url("a.png"));
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("certificate"), std::string::npos) << got.error();
  EXPECT_EQ(unsigned_host.requests_answered(), 0);
}

TEST(FetchBytes, ABrokenConnectionFails) {
  FakeHttpService host;
  host.handle("GET", "/cut", FakeHttpService::drop_after(1000, 100));
  EXPECT_FALSE(fetch_bytes(host.url("cut")).ok());
  EXPECT_FALSE(fetch_bytes("http://127.0.0.1:1/nothing-listens").ok());
}

TEST(FetchBytes, ABodyOverTheCapFailsInsteadOfBeingCut) {
  FakeHttpService host;
  const std::string too_large = "Fichier trop volumineux : le téléchargement dépasse 300 Mo.";
  // Announced: refused before reading. Chunked: read up to the cap, then refused.
  host.handle("GET", "/announced", FakeHttpService::stream_bytes(kMaxFileBytes + 1));
  EXPECT_EQ(error_of(fetch_bytes(host.url("announced"))), too_large);
#ifndef __SANITIZE_ADDRESS__
  // A minute of page faults under the sanitizers; TheCapIsExact covers the same path there.
  host.handle("GET", "/chunked", FakeHttpService::stream_bytes(kMaxFileBytes + 1, false));
  EXPECT_EQ(error_of(fetch_bytes(host.url("chunked"))), too_large);
#endif
}

TEST(HttpClient, TheCapIsExact) {
  FakeHttpService host;
  for (bool announced : {true, false}) {
    host.handle("GET", "/ten", FakeHttpService::stream_bytes(10, announced));
    auto fits = http_get(host.url("ten"), std::chrono::seconds(10), 10);
    EXPECT_EQ(fits.outcome, HttpResponse::Outcome::ok);
    EXPECT_EQ(fits.body, std::string(10, 'x'));
    EXPECT_EQ(http_get(host.url("ten"), std::chrono::seconds(10), 9).outcome,
              HttpResponse::Outcome::too_large);
  }
}

TEST(HttpClient, AKeyNeverFollowsARedirectToAnotherHost) {
  FakeHttpService first, other;
  other.reply("POST", "/landing", {200, "{}"});
  other.reply("GET", "/landing", {200, "{}"});
  // Another host name, then the same name on another port.
  first.handle("POST", "/by-name",
               FakeHttpService::redirect("http://localhost:" + std::to_string(other.port()) +
                                             "/landing",
                                         307));
  first.handle("POST", "/by-port", FakeHttpService::redirect(other.url("landing"), 307));
  for (const char* path : {"by-name", "by-port"}) {
    auto r = http_post_json(first.url(path), {{"Authorization", "Key secret"}}, "{}",
                            std::chrono::seconds(10));
    EXPECT_EQ(r.outcome, HttpResponse::Outcome::ok) << r.error;
  }
  ASSERT_EQ(other.request_count(), 2u);
  for (const auto& sent : other.requests()) {
    EXPECT_FALSE(sent.has_header("Authorization")) << sent.target;
  }
  EXPECT_EQ(first.requests().at(0).header("Authorization"), "Key secret");
}

TEST(HttpClient, HeadersThatWouldSplitTheRequestAreRefused) {
  FakeHttpService host;
  auto r = http_post_json(host.url("x"), {{"Authorization", "Key a\r\nX-Evil: 1"}}, "{}",
                          std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, HttpResponse::Outcome::transport_error);
  EXPECT_EQ(host.request_count(), 0u);
}

}  // namespace
}  // namespace tw

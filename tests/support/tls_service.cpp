#include "support/tls_service.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include <stdexcept>

namespace tw::test {
namespace {

// X509_free and EVP_PKEY_free accept null, so a pair left half made by a throw is still freed.
struct KeyAndCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~KeyAndCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// A key and a certificate for `common_name`, not yet signed.
void make_unsigned(KeyAndCertificate& out, const char* common_name, long serial) {
  out.key = EVP_EC_gen("P-256");
  out.certificate = X509_new();
  if (!out.key || !out.certificate) throw std::runtime_error("cannot make a test key");
  // The value 2 means X.509 v3, which the extensions added later require.
  X509_set_version(out.certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.certificate), serial);
  // The one-minute backdating lets a client whose clock runs slightly behind still accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(out.certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(out.certificate), 3600);
  X509_set_pubkey(out.certificate, out.key);
  X509_NAME* name = X509_get_subject_name(out.certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The context names the issuer for extensions that refer to it; for the authority, the issuer is
  // its own certificate.
  X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension || !X509_add_ext(certificate, extension, -1)) {
    throw std::runtime_error("cannot extend the certificate");
  }
  // X509_add_ext adds a copy, so the parsed extension is freed here.
  X509_EXTENSION_free(extension);
}

void sign(X509* certificate, X509* issuer, EVP_PKEY* issuer_key) {
  // The issuer name is set before signing, because the signature covers it.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
  if (!X509_sign(certificate, issuer_key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");
}

void make_self_signed(KeyAndCertificate& out) {
  make_unsigned(out, "127.0.0.1", 1);
  sign(out.certificate, out.certificate, out.key);
}

// Answers every GET on 127.0.0.1 with those credentials; the port it listens on.
int serve(std::unique_ptr<httplib::SSLServer>& server, std::thread& thread, const KeyAndCertificate& credentials,
          httplib::Server::Handler answer) {
  server = std::make_unique<httplib::SSLServer>(credentials.certificate, credentials.key);
  server->Get(".*", std::move(answer));
  // Port 0 asks for a free port, and the chosen port is returned here. listen_after_bind then runs
  // the accept loop on the thread.
  const int port = server->bind_to_any_port("127.0.0.1");
  thread = std::thread([s = server.get()] { s->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::yield();
  return port;
}

void stop(httplib::SSLServer& server, std::thread& thread) {
  // stop makes listen_after_bind return, which lets the join finish.
  server.stop();
  thread.join();
}

}  // namespace

SelfSignedTlsService::SelfSignedTlsService() {
  KeyAndCertificate credentials;
  make_self_signed(credentials);
  // The handler captures `this`. The destructor stops the server and joins its thread before the
  // members go away.
  port_ = serve(server_, thread_, credentials, [this](const httplib::Request&, httplib::Response& response) {
    ++answered_;
    response.set_content("ok", "text/plain");
  });
}

SelfSignedTlsService::~SelfSignedTlsService() { stop(*server_, thread_); }

std::string SelfSignedTlsService::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

SignedTlsHost::SignedTlsHost(const std::string& name, const std::string& path, const std::string& body) {
  KeyAndCertificate authority, host;
  make_unsigned(authority, "Tarnwick test authority", 1);
  // CA:TRUE and keyCertSign are what let a verifier accept this certificate as an issuer.
  add_extension(authority.certificate, authority.certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(authority.certificate, authority.certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  sign(authority.certificate, authority.certificate, authority.key);
  make_unsigned(host, name.c_str(), 2);
  // Hostname checks read the subjectAltName; for example, the name "localhost" gives
  // "DNS:localhost".
  add_extension(host.certificate, authority.certificate, NID_subject_alt_name, ("DNS:" + name).c_str());
  sign(host.certificate, authority.certificate, authority.key);

  authority_file_ = dir_.path() / "authority.pem";
  std::FILE* file = std::fopen(authority_file_.c_str(), "w");
  if (!file || !PEM_write_X509(file, authority.certificate)) throw std::runtime_error("cannot write the authority");
  std::fclose(file);

  // `path` and `body` are captured by value, so the handler keeps its own copies after the
  // constructor returns.
  const auto answer = [this, path, body](const httplib::Request& request, httplib::Response& response) {
    ++answered_;
    // Only a request whose path equals `path` exactly gets the body; any other path gets 404, and
    // both are counted.
    if (request.path == path) response.set_content(body, "application/octet-stream");
    else response.status = 404;
  };
  port_ = serve(server_, thread_, host, answer);
}

SignedTlsHost::~SignedTlsHost() { stop(*server_, thread_); }

}  // namespace tw::test

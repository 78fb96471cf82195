#include "support/tls_service.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace tw::test {
namespace {

struct KeyAndCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~KeyAndCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

void make_self_signed(KeyAndCertificate& out) {
  out.key = EVP_EC_gen("P-256");
  out.certificate = X509_new();
  if (!out.key || !out.certificate) throw std::runtime_error("cannot make a test key");
  X509_set_version(out.certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(out.certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(out.certificate), 3600);
  X509_set_pubkey(out.certificate, out.key);
  X509_NAME* name = X509_get_subject_name(out.certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(out.certificate, name);
  if (!X509_sign(out.certificate, out.key, EVP_sha256())) {
    throw std::runtime_error("cannot sign the test certificate");
  }
}

}  // namespace

SelfSignedTlsService::SelfSignedTlsService() {
  KeyAndCertificate credentials;
  make_self_signed(credentials);
  server_ = std::make_unique<httplib::SSLServer>(credentials.certificate, credentials.key);
  server_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
    ++answered_;
    response.set_content("ok", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

SelfSignedTlsService::~SelfSignedTlsService() {
  server_->stop();
  thread_.join();
}

std::string SelfSignedTlsService::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace tw::test

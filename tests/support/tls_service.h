#pragma once
// An HTTPS service on 127.0.0.1 whose certificate no one signed: a client that
// verifies TLS must refuse it.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tw::test {

class SelfSignedTlsService {
 public:
  SelfSignedTlsService();  // answers "ok" to any GET
  ~SelfSignedTlsService();
  SelfSignedTlsService(const SelfSignedTlsService&) = delete;
  SelfSignedTlsService& operator=(const SelfSignedTlsService&) = delete;

  std::string url(const std::string& path) const;
  int requests_answered() const { return answered_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> answered_{0};
};

// An HTTPS host on 127.0.0.1 whose certificate, for `name`, a test authority signed:
// a client trusting `authority_file()` verifies it as it would a real host's.
class SignedTlsHost {
 public:
  // Answers `body` to a GET of `path`, 404 to anything else.
  SignedTlsHost(const std::string& name, const std::string& path, const std::string& body);
  ~SignedTlsHost();
  SignedTlsHost(const SignedTlsHost&) = delete;
  SignedTlsHost& operator=(const SignedTlsHost&) = delete;

  int port() const { return port_; }
  std::string authority_file() const { return authority_file_.string(); }
  int requests_answered() const { return answered_; }

 private:
  TempDir dir_;
  std::filesystem::path authority_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> answered_{0};
};

}  // namespace tw::test

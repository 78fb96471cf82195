#pragma once
// An HTTPS service on 127.0.0.1 whose certificate no one signed: a client that
// verifies TLS must refuse it.
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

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

}  // namespace tw::test

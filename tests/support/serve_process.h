#pragma once
// build/tarnwick --serve --port 0 as a child process, ended with the object.
#include <string>
#include <utility>
#include <vector>

namespace tw::test {

class ServeProcess {
 public:
  // Extra environment entries "NAME=value" replace the inherited ones.
  explicit ServeProcess(std::vector<std::string> environment = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The first line the program printed: its address.
  const std::string& address() const { return address_; }
  int port() const;
  int pid() const { return pid_; }
  // Sends SIGTERM and waits for the end: the wait status (see waitpid).
  int terminate();

 private:
  int pid_ = -1;
  std::string address_;
};

// The folder of the build, where build/tarnwick lives.
std::string build_dir();

}  // namespace tw::test

/*
 * Starts the program from build_dir() as a child with --serve --port 0 and keeps the first line of
 * its standard output as its address; port() reads the number after that address's last colon. The
 * constructor blocks until that line or the end of output arrives. The child runs until
 * terminate() or the destructor sends it SIGTERM.
 */
#include "support/serve_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tw::test {

std::string build_dir() {
  const char* dir = std::getenv("TARNWICK_BUILD_DIR");
  return dir ? dir : "build";
}

// Inherited entries whose name matches an extra entry are dropped before the extras are appended,
// so "PATH=/x" replaces PATH instead of adding a second PATH.
ServeProcess::ServeProcess(std::vector<std::string> environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& extra : environment) replaced |= extra.substr(0, extra.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = build_dir() + "/tarnwick";
  std::vector<char*> argv = {program.data(), const_cast<char*>("--serve"),
                             const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end lets read reach end of file once the child closes
  // its output or exits.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(out[0]);
}

ServeProcess::~ServeProcess() { terminate(); }

int ServeProcess::terminate() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // A server that does not end within a minute is stuck: killed, the caller sees a signal.
  for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100'000);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // Resetting pid_ makes a second call, such as the destructor's, return -1 without sending a
  // signal.
  pid_ = -1;
  return status;
}

int ServeProcess::port() const {
  const auto colon = address_.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(address_.c_str() + colon + 1);
}

}  // namespace tw::test

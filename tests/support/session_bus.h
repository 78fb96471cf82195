#pragma once
// D-Bus session buses of a test's own, and the Secret Services on them: the
// keyring as it really fails, without touching the session's own.
#include <gio/gio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tw::test {

// A child process with its own environment, ended (SIGTERM, then waited for) with the object.
class ChildProcess {
 public:
  // `input` is written to its standard input, then closed; its standard output
  // stays readable through read_line().
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& input = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  std::string read_line();
  void terminate();

 private:
  int pid_ = -1;
  int out_ = -1;
};

// dbus-daemon for one test.
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }
  // A connection of the test's own to the bus; owned by the bus object.
  GDBusConnection* connect();
  // Waits until `name` has an owner on the bus, or none.
  void wait_for_owner(const char* name, bool owned = true);
  ~PrivateBus();

 private:
  ChildProcess daemon_;
  std::string address_;
  std::vector<GDBusConnection*> connections_;
};

// Owns the Secret Service's name and takes every call without ever answering.
class SilentSecretService {
 public:
  explicit SilentSecretService(PrivateBus& bus);
  ~SilentSecretService();

 private:
  GDBusConnection* connection_;
  guint filter_;
};

// gnome-keyring-daemon on the bus, its keyring unlocked, kept in `home`.
class KeyringDaemon {
 public:
  KeyringDaemon(PrivateBus& bus, const std::filesystem::path& home);
  // Locks the default collection, as the desktop does on a screen lock.
  void lock(PrivateBus& bus);

 private:
  ChildProcess daemon_;
};

}  // namespace tw::test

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

// dbus-daemon for one test. A bare bus starts no service on demand: a name has
// an owner only when a process of the test takes it, as on a session where no
// Secret Service is installed.
class PrivateBus {
 public:
  enum class Services { started_on_demand, none };
  explicit PrivateBus(Services services = Services::started_on_demand);
  const std::string& address() const { return address_; }
  // A connection of the test's own to the bus; owned by the bus object.
  GDBusConnection* connect();
  // Waits until `name` has an owner on the bus, or none.
  void wait_for_owner(const char* name, bool owned = true);
  ~PrivateBus();

 private:
  std::filesystem::path config_;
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

// gnome-keyring-daemon on the bus, kept in `home`; its keyring unlocked, or left
// locked as loaded from disk, as after a log-in that did not unlock it.
class KeyringDaemon {
 public:
  enum class Start { unlocked, locked };
  KeyringDaemon(PrivateBus& bus, const std::filesystem::path& home, Start start = Start::unlocked);
  // Locks the default collection, as the desktop does on a screen lock.
  void lock(PrivateBus& bus);

 private:
  ChildProcess daemon_;
};

}  // namespace tw::test

/*
 * Runs a private dbus-daemon and related processes for tests. ChildProcess spawns a program found
 * through PATH, with its standard input and output on pipes. PrivateBus runs dbus-daemon as a
 * ChildProcess, takes the address from its first printed line, and hands out GDBusConnections that
 * it owns. SilentSecretService takes the org.freedesktop.secrets name on one of those connections
 * and drops every incoming call. KeyringDaemon starts gnome-keyring-daemon pointed at the bus and
 * a given home, then waits until that name has an owner. Objects that use a bus's connections must
 * end before the PrivateBus does.
 */
#include "support/session_bus.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tw::test {

// Because the matched name keeps its '=', "HOME=/x" replaces HOME but leaves HOMEDIR alone.
ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment,
                           const std::string& input) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : environment) replaced |= extra.starts_with(name);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // posix_spawnp searches PATH for args[0], so a bare "dbus-daemon" is enough.
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  out_ = out[0];
  if (spawned != 0) throw std::runtime_error(argv[0] + ": " + std::strerror(spawned));
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) throw std::runtime_error("write failed");
  // Closing the write end gives the child end of file after the input.
  close(in[1]);
}

// Reading one byte at a time takes nothing past the newline from the pipe, so later lines stay for
// later calls. At end of output it returns what it has read, possibly "".
std::string ChildProcess::read_line() {
  std::string line;
  char c;
  while (read(out_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Sends SIGTERM, then waits without a time limit, so a child that ignores SIGTERM keeps the caller
// waiting. Resetting pid_ makes the destructor's call do nothing.
void ChildProcess::terminate() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  close(out_);
}

ChildProcess::~ChildProcess() { terminate(); }

namespace {

// A session bus's rules without its service folders.
constexpr const char* kBareBus = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The pid and a per-process counter give each bus a file name of its own, both across concurrent
// test processes and within one. ~PrivateBus removes the file.
std::filesystem::path bare_bus_config() {
  static std::atomic<int> count{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarnwick-bare-bus-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".conf");
  std::ofstream(path) << kBareBus;
  return path;
}

// An empty path falls back to the system session configuration, whose services start on demand.
// --print-address=1 writes the address to standard output, where read_line reads it.
std::vector<std::string> bus_command(const std::filesystem::path& config) {
  std::vector<std::string> command{"dbus-daemon", "--nofork", "--print-address=1"};
  command.push_back(config.empty() ? "--session" : "--config-file=" + config.string());
  return command;
}

}  // namespace

// config_ is declared before daemon_, so it is already set when daemon_'s initializer passes it to
// bus_command.
PrivateBus::PrivateBus(Services services)
    : config_(services == Services::none ? bare_bus_config() : std::filesystem::path()),
      daemon_(bus_command(config_), {}) {
  address_ = daemon_.read_line();
  // An empty first line means the daemon closed its output or exited before printing an address.
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

// Each call opens a new connection that registers with the bus and stays open until the PrivateBus
// ends.
GDBusConnection* PrivateBus::connect() {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!c) throw std::runtime_error(std::string("bus: ") + error->message);
  connections_.push_back(c);
  return c;
}

// Polls NameHasOwner every 20 ms with no time limit, on a new connection. A failed call counts as
// "no owner".
void PrivateBus::wait_for_owner(const char* name, bool owned) {
  GDBusConnection* c = connect();
  for (;;) {
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean has = false;
    if (reply) g_variant_get(reply, "(b)", &has);
    if (reply) g_variant_unref(reply);
    if (bool(has) == owned) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// This body closes the connections first; the daemon_ member is destroyed, and so terminated, only
// after it runs.
PrivateBus::~PrivateBus() {
  for (GDBusConnection* c : connections_) {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  if (!config_.empty()) std::filesystem::remove(config_);
}

namespace {

// Incoming calls are dropped: nobody ever answers them.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  // Outgoing messages, and incoming replies, signals and errors, pass through unchanged. For a
  // method call the filter releases its reference and returns null, which drops the call.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  g_object_unref(message);
  return nullptr;
}

}  // namespace

// The filter is installed before the name is requested, so no call can slip through once the name
// is owned.
SilentSecretService::SilentSecretService(PrivateBus& bus) : connection_(bus.connect()) {
  filter_ = g_dbus_connection_add_filter(connection_, drop_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) throw std::runtime_error("cannot own org.freedesktop.secrets");
  g_variant_unref(reply);
}

// Only the filter is removed. The connection stays open with the bus, so the name stays owned
// until the bus closes that connection.
SilentSecretService::~SilentSecretService() { g_dbus_connection_remove_filter(connection_, filter_); }

namespace {

// With --unlock the daemon reads a password from standard input, which the constructor writes.
std::vector<std::string> keyring_command(KeyringDaemon::Start start) {
  std::vector<std::string> command{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (start == KeyringDaemon::Start::unlocked) command.push_back("--unlock");
  return command;
}

}  // namespace

// The runtime, data and config folders all sit under `home`, so the keyring files stay apart from
// the user's. The constructor blocks until the daemon owns org.freedesktop.secrets.
KeyringDaemon::KeyringDaemon(PrivateBus& bus, const std::filesystem::path& home, Start start)
    : daemon_(keyring_command(start),
              {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.string(),
               "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + home.string(),
               "XDG_CONFIG_HOME=" + (home / "config").string()},
              start == Start::unlocked ? "tarnwick-test\n" : "") {
  bus.wait_for_owner("org.freedesktop.secrets");
}

// Calls Lock on the default alias collection over a new connection. Any D-Bus error is thrown with
// its message.
void KeyringDaemon::lock(PrivateBus& bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.connect(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
      g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/aliases/default'],)"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) throw std::runtime_error(std::string("Lock: ") + error->message);
  g_variant_unref(reply);
}

}  // namespace tw::test

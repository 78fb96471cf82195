// build/tarnwick's options: --help prints the usage and ends well; an option it does
// not know prints the usage and ends with status 2; neither starts a window or a
// server. The usage follows the locale, French or English.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/serve_process.h"

extern char** environ;

namespace tw {
namespace {

struct Ended {
  int status = -1;
  std::string out, err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The program with `args`, its locale `lang`, and a display that is not there: a
// window that started would fail on it (status 101).
Ended run(const std::string& lang, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("LC_") && !entry.starts_with("LANG=") && !entry.starts_with("DISPLAY=")) env.push_back(entry);
  }
  env.push_back("LANG=" + lang);
  env.push_back("DISPLAY=:987");
  args.insert(args.begin(), test::build_dir() + "/tarnwick");
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Ended result;
  result.out = read_all(out[0]);  // the usage is far below a pipe's size: stderr cannot fill
  result.err = read_all(err[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

TEST(CommandLine, HelpPrintsTheUsageAndAnUnknownOptionIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {{{"--help"}, 0},           {{"-h"}, 0},
                        {{"--serve", "--help"}, 0}, {{"--bogus"}, 2},
                        {{"fichier.json"}, 2},      {{"--serve", "--port", "x"}, 2},
                        {{"--serve", "--port"}, 2}, {{"--port", "8080"}, 2},
                        {{"--serve", "--port", "70000"}, 2}};
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const Ended english = run("en_GB.UTF-8", c.args);
    EXPECT_EQ(english.status, c.status) << shown << english.err;
    const std::string& usage = c.status == 0 ? english.out : english.err;
    EXPECT_TRUE(usage.starts_with("usage: tarnwick")) << shown << usage;
    EXPECT_NE(usage.find("--serve [--port N]"), std::string::npos) << shown;
    EXPECT_EQ((c.status == 0 ? english.err : english.out), "") << shown;
  }
  EXPECT_TRUE(run("fr_FR.UTF-8", {"--help"}).out.starts_with("usage : tarnwick                    ouvre la fenêtre"));
  EXPECT_TRUE(run("C", {"--bogus"}).err.starts_with("usage: tarnwick"));
}

}  // namespace
}  // namespace tw

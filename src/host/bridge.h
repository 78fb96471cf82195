// The command bridge: the pages' two commands, `api` and `read_sound`, run as jobs
// on the blocking pool and their replies settle back on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app_state.h"
#include "engine/result.h"
#include "engine/api_reply.h"

namespace tw {

// The page global through which the pages reach the host; backend.js reads it.
inline constexpr std::string_view kHostBridgeGlobal = "tarnwickHost";

// A settled call: `ok` resolves the page's promise with the JSON text `json`;
// otherwise the promise is rejected with the JSON value `json` (always a string).
struct Reply {
  bool ok = false;
  std::string json;
};
Reply resolve_with(std::string json);
Reply reject_with(std::string_view text);

// One page call as the window hands it over. `args` is the JSON text of the
// arguments object; `reply` is called exactly once, on the main thread.
struct Call {
  std::string command;
  std::string args;
  std::function<void(Reply)> reply;
};

// Jobs that run at once; they may wait minutes on fal.ai, later calls wait their turn.
inline constexpr std::size_t kBridgeThreads = 256;

// Runs `work` on the pool of blocking worker threads, then `reply` with its result
// on the thread of the default GLib main context. A `work` that throws rejects
// with the failure's text, naming the job's number; so does a job that no thread
// can run, with the system's reason.
void spawn_job(std::function<Reply()> work, std::function<void(Reply)> reply);

struct BridgeJobs {
  std::size_t threads = 0;  // alive, busy or idle
  std::size_t waiting = 0;  // jobs not yet on a thread
};
BridgeJobs bridge_jobs();

// Takes the call when its name is exactly "api" or "read_sound" and starts its job;
// false (the call left untouched) for any other name.
bool dispatch_command(Call& call);

// The text a page gets for a command that is not ours.
std::string unknown_command_text(std::string_view command);

// The application's one AppState: the first registration stays, later ones are
// dropped (false).
bool manage_state(AppState state);
std::optional<AppState> managed_state();

// Argument reading, as the command jobs do it before any engine work.
Result<ApiRequest> read_api_args(std::string_view args);
Result<std::string> read_sound_args(std::string_view args);

// The jobs' whole work, run on a blocking worker thread: read the arguments,
// run the engine, write the reply.
Reply api_command(const std::optional<AppState>& state, std::string_view args);
Reply read_sound_command(const std::optional<AppState>& state, std::string_view args);

}  // namespace tw

/*
 * Page calls are matched by name in dispatch_command and handed to spawn_job, which numbers them
 * and posts them to one WorkPool that is never destroyed. run_job turns a thrown exception into a
 * rejection, and settle sends every reply to the default GLib main context, so the page's callback
 * runs on the main thread. Jobs read the AppState that manage_state stored once, each job through
 * its own copy from managed_state. Argument errors, missing state and engine errors all become
 * rejections with a French text.
 */
#include "host/bridge.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/json.h"
#include "engine/router.h"
#include "engine/sound_library.h"
#include "engine/work_pool.h"

namespace tw {
namespace {

// The typed state store: written once by the setup hook, read by every job.
std::mutex state_mutex;
// Stays empty until manage_state, so a job that runs before setup rejects with missing_state_text.
std::optional<AppState> state_slot;

// ---- arguments, as the window's shell reads them

std::string argument_error(std::string_view key, std::string_view command, std::string_view cause) {
  return "argument « " + std::string(key) + " » de la commande " + std::string(command) +
         " invalide : " + std::string(cause);
}

// A parse failure is also reported under `key`, the argument the command needs most.
Result<Json> read_object(std::string_view args, std::string_view key, std::string_view command) {
  Result<Json> parsed = parse_json(args);
  if (!parsed) return Err{argument_error(key, command, parsed.error())};
  if (!parsed.value().is_object())
    return Err{argument_error(key, command, "les arguments ne sont pas un objet")};
  return parsed;
}

Result<std::string> required_text(const Json& args, std::string_view key, std::string_view command) {
  auto it = args.find(key);
  if (it == args.end()) return Err{argument_error(key, command, "clé absente")};
  if (!it->is_string()) return Err{argument_error(key, command, "texte attendu")};
  return it->get<std::string>();
}

// ---- the two commands

std::string missing_state_text(std::string_view command) {
  return "état « state » non enregistré pour la commande " + std::string(command);
}

// A success is written as JSON text. A failure becomes a JSON string through reject_with.
Reply from_api_reply(const ApiReply& reply) {
  if (!reply) return reject_with(reply.error());
  return resolve_with(write_json(reply.value()));
}

// ---- the pool of blocking worker threads

struct Job {
  std::function<Reply()> work;
  std::function<void(Reply)> reply;
  unsigned long number = 0;
};

// Pre-incremented in spawn_job, so the first job is number 1.
std::atomic<unsigned long> job_count{0};

void settle(std::function<void(Reply)> send, Reply reply) {
  struct Settle {
    std::function<void(Reply)> send;
    Reply reply;
  };
  // A null context means the default main context. GLib runs the function at once when the caller
  // already owns that context, and otherwise queues it there. The Settle lives on the heap until
  // the destroy notify deletes it after the call.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Settle*>(data);
        s->send(std::move(s->reply));
        return G_SOURCE_REMOVE;
      },
      new Settle{std::move(send), std::move(reply)},
      [](gpointer data) { delete static_cast<Settle*>(data); });
}

// A job that ends abnormally rejects its own call; the pool and other calls go on.
void run_job(Job& job) {
  Reply reply;
  try {
    // An exception of any type is caught, so a worker thread never ends through a throw.
    reply = job.work();
  } catch (const std::exception& e) {
    reply = reject_with("la tâche " + std::to_string(job.number) + " a échoué : " + e.what());
  } catch (...) {
    reply = reject_with("la tâche " + std::to_string(job.number) + " a échoué");
  }
  // The reply callback is moved out of the job, so each job sends its reply once.
  settle(std::move(job.reply), std::move(reply));
}

// Never destroyed: jobs may still run when the window closes and the process ends.
WorkPool& blocking_pool() {
  // Threads idle for 15 seconds end. A burst of long calls therefore leaves no threads behind once
  // the burst is over.
  static WorkPool* pool = new WorkPool(kBridgeThreads, std::chrono::seconds(15));
  return *pool;
}

}  // namespace

Reply resolve_with(std::string json) { return Reply{true, std::move(json)}; }

Reply reject_with(std::string_view text) { return Reply{false, write_json(Json(std::string(text)))}; }

std::string unknown_command_text(std::string_view command) {
  return "commande introuvable : " + std::string(command);
}

bool manage_state(AppState state) {
  std::lock_guard hold(state_mutex);
  // The first registration wins; later calls change nothing.
  if (state_slot) return false;
  state_slot = std::move(state);
  return true;
}

std::optional<AppState> managed_state() {
  std::lock_guard hold(state_mutex);
  // A copy is made under the lock, so each job keeps its own state even if the slot changes.
  return state_slot;
}

Result<ApiRequest> read_api_args(std::string_view args) {
  Result<Json> object = read_object(args, "path", "api");
  if (!object) return object.err();
  Result<std::string> path = required_text(object.value(), "path", "api");
  if (!path) return path.err();
  auto body = object.value().find("body");
  // A missing "body" becomes a null Json, not an error. Only "path" is required.
  return ApiRequest{std::move(path.value()), body == object.value().end() ? Json() : std::move(*body)};
}

Result<std::string> read_sound_args(std::string_view args) {
  Result<Json> object = read_object(args, "file", "read_sound");
  if (!object) return object.err();
  return required_text(object.value(), "file", "read_sound");
}

// The state is checked before the arguments, so with no state every call rejects for that reason
// first.
Reply api_command(const std::optional<AppState>& state, std::string_view args) {
  if (!state) return reject_with(missing_state_text("api"));
  Result<ApiRequest> request = read_api_args(args);
  if (!request) return reject_with(request.error());
  return from_api_reply(route_api(*state, request.value()));
}

Reply read_sound_command(const std::optional<AppState>& state, std::string_view args) {
  if (!state) return reject_with(missing_state_text("read_sound"));
  Result<std::string> file = read_sound_args(args);
  if (!file) return reject_with(file.error());
  Result<std::string> sound = read_sound_job(state->dir, file.value());
  if (!sound) return reject_with(sound.error());
  return resolve_with(write_json(Json(std::move(sound.value()))));
}

void spawn_job(std::function<Reply()> work, std::function<void(Reply)> reply) {
  // The job is shared so the std::function that wraps it can be copied. Its number goes into
  // failure texts.
  auto job = std::make_shared<Job>(std::move(work), std::move(reply), ++job_count);
  std::function<void()> run = [job] { run_job(*job); };
  Status posted = blocking_pool().post(run);
  // `post` left `run` untaken, but the reply is taken from the job directly, so the page is still
  // answered.
  if (!posted)
    settle(std::move(job->reply),
           reject_with("la tâche " + std::to_string(job->number) + " n'a pas pu démarrer : " + posted.error()));
}

// The two counts are read under separate locks, so they may not come from the same instant.
BridgeJobs bridge_jobs() { return {blocking_pool().threads(), blocking_pool().waiting()}; }

bool dispatch_command(Call& call) {
  // The arguments and the reply move into the job only after the name matches. Any other name
  // returns false with `call` as it was.
  if (call.command == "read_sound") {
    spawn_job([args = std::move(call.args)] { return read_sound_command(managed_state(), args); },
              std::move(call.reply));
    return true;
  }
  if (call.command == "api") {
    spawn_job([args = std::move(call.args)] { return api_command(managed_state(), args); },
              std::move(call.reply));
    return true;
  }
  return false;
}

}  // namespace tw

/*
 * Generates, lists, renames and deletes the library's sounds. The two generation routes build a
 * model request and the record's metadata from the body, then hand both to generate, which posts
 * the request and files the first result through store_sound. Rename and delete take the library's
 * changing span, read the index, build a SoundMove that carries the whole index as it must stand
 * after the move, and let LibrarySpan::move journal, move and save it. A move answers false when
 * its target name already exists: rename reports the name as taken, while delete retries with the
 * next trash name.
 */
#include "engine/sound_routes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/os_error.h"
#include "engine/sound_entries.h"
#include "engine/sound_library.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr const char* kSfxModel = "fal-ai/elevenlabs/sound-effects/v2";
constexpr const char* kElevenMusicModel = "fal-ai/elevenlabs/music";
constexpr const char* kStableMusicModel = "fal-ai/stable-audio-25/text-to-audio";

// What the index keeps of a request's texts: enough for any description, so that a
// huge one never makes every later change of the library slow.
constexpr std::size_t kMaxStoredPrompt = 4000;
// Only the music route stores the engine text, cut to 64 characters.
constexpr std::size_t kMaxStoredEngine = 64;

// Posts the request, then files the first result that the reply names.
Result<Json> generate(const AppState& state, const char* model, const Json& request, Json meta,
                      const char* no_result) {
  auto reply = fal_post(state.dir, model, request);
  if (!reply.ok()) return reply.err();
  // Only the first result that find_url reports is filed; any others in the reply are dropped.
  const auto url = find_url(reply.value());
  if (!url) return Err{no_result};
  return store_sound(state, *url, std::move(meta));
}

// A name under which the file may go into the trash: its own, else stamped; a
// file already in the trash is never replaced.
std::string trash_name(int trash, const std::string& name, std::uint64_t attempt) {
  // The stamp is taken once per call, so every candidate of one call shares it.
  const std::string stamp = std::to_string(now_secs());
  // Starts at `attempt`, not 0, so that after a move reports its target taken, the caller's next
  // attempt skips the names already tried. For "boom.mp3" with stamp S: attempt 0 gives
  // "boom.mp3", 1 gives "S_boom.mp3", 2 gives "S_2_boom.mp3".
  for (std::uint64_t n = attempt;; ++n) {
    const std::string candidate = n == 0   ? name
                                  : n == 1 ? stamp + "_" + name
                                           : stamp + "_" + std::to_string(n) + "_" + name;
    struct stat st {};
    // Any failure of fstatat is read as a free name. The move itself still refuses an existing
    // target, so a name taken after this check only makes the caller retry.
    if (::fstatat(trash, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
}

}  // namespace

ApiReply route_son_sfx(const AppState& state, const Json& body) {
  const std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{"Écris une description du bruitage."};
  const bool loop = body_flag(body, "loop");
  Json request = {{"text", prompt}, {"loop", loop}};
  Json duration = nullptr;
  // A duration of 0 or below sends no "duration_seconds", and the record keeps null. Otherwise 30
  // becomes 22 and 0.2 becomes 0.5.
  if (const double d = body_number(body, "duration", 0); d > 0) {
    duration = std::clamp(d, 0.5, 22.0);
    request["duration_seconds"] = duration;
  }
  // Only a JSON number is sent; any other value leaves the model's own default.
  if (const Json influence = body_value(body, "influence"); influence.is_number())
    request["prompt_influence"] = std::clamp(influence.get<double>(), 0.0, 1.0);
  Json meta = {{"kind", "bruitage"},
               {"prompt", first_chars(prompt, kMaxStoredPrompt)},
               {"engine", "elevenlabs-sfx"},
               {"duration", duration}, {"loop", loop},     {"name", body_value(body, "name")}};
  return generate(state, kSfxModel, request, std::move(meta), "fal.ai n'a pas renvoyé de son.");
}

ApiReply route_son_music(const AppState& state, const Json& body) {
  const std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{"Écris une description de la musique."};
  // The value is clamped first and truncated second, so 2.7 becomes 3 and 45.9 becomes 45. The
  // 64-bit type keeps the millisecond product exact, for example 45 × 1000 = 45000.
  const auto seconds = static_cast<std::int64_t>(
      std::trunc(std::clamp(body_number(body, "seconds", 30), 3.0, 190.0)));
  const std::string engine = body_text(body, "engine", "eleven");
  // Only the exact text "stable" picks the second model; every other engine text, even an empty
  // one, takes the default model with instrumental forced.
  const bool stable = engine == "stable";
  const Json request = stable ? Json{{"prompt", prompt}, {"seconds_total", seconds}}
                              : Json{{"prompt", prompt},
                                     {"music_length_ms", seconds * 1000},
                                     {"force_instrumental", true}};
  Json meta = {{"kind", "musique"},
               {"prompt", first_chars(prompt, kMaxStoredPrompt)},
               {"engine", first_chars(engine, kMaxStoredEngine)},
               {"duration", seconds},
               {"loop", body_flag(body, "loop")},
               {"name", body_value(body, "name")}};
  return generate(state, stable ? kStableMusicModel : kElevenMusicModel, request, std::move(meta),
                  "fal.ai n'a pas renvoyé de musique.");
}

ApiReply route_son_list(const AppState& state, const Json&) {
  auto listing = load_repaired_listing(state);
  if (!listing.ok()) return listing.err();
  return written_json(*listing.value());
}

ApiReply route_son_rename(const AppState& state, const Json& body) {
  auto path = resolve_sound(state.dir, body_text(body, "file"));
  if (!path.ok()) return path.err();
  const std::string old = file_name_of(path.value().string());
  const std::string stem = sound_slug(body_text(body, "name"));
  const std::string renamed = stem + dotted_extension(old);

  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return span.err();
  auto items = span.value().items();
  if (!items.ok()) return items.err();
  // This check runs under the span, so no move of ours can take the name before the move below.
  // Any other entry that appears in "sons" meanwhile still makes move return false.
  if (sound_name_taken(sound_folder(state.dir), items.value(), renamed)) return Err{"Ce nom existe déjà."};
  SoundMove move{old, renamed, std::move(items.value())};
  // Every record that names the old file is renamed, not just the first one, so that no record is
  // left pointing at a file that has gone.
  for (Json& item : move.items) {
    if (!item_has_file(item, old)) continue;
    item["file"] = renamed;
    item["name"] = stem;
  }
  auto moved = span.value().move(move);
  if (!moved.ok()) return moved.err();
  if (!moved.value()) return Err{"Ce nom existe déjà."};
  return Json{{"file", renamed}};
}

ApiReply route_son_delete(const AppState& state, const Json& body) {
  auto path = resolve_sound(state.dir, body_text(body, "file"));
  if (!path.ok()) return path.err();
  const std::string name = file_name_of(path.value().string());

  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return span.err();
  // The trash is opened before the index is read, so a trash that cannot be opened fails the route
  // before anything is changed.
  auto trash = open_trash(sound_folder(state.dir));
  if (!trash.ok()) return trash.err();
  auto items = span.value().items();
  if (!items.ok()) return items.err();
  // The records are dropped before the move, so the index saved by move no longer lists the file
  // that went into the trash.
  std::erase_if(items.value(), [&](const Json& item) { return item_has_file(item, name); });
  SoundMove move{name, "", std::move(items.value())};
  // This loop ends only on success or on an error; each false answer, meaning a taken trash name,
  // moves on to the next candidate.
  for (std::uint64_t attempt = 0;; ++attempt) {
    move.to = std::string(kTrashName) + "/" + trash_name(trash.value().get(), name, attempt);
    auto moved = span.value().move(move);
    if (!moved.ok()) return moved.err();
    if (moved.value()) return Json{{"ok", true}};
  }
}

}  // namespace tw

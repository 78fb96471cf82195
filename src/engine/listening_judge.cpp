/*
 * Asks a listening model, through the fal service, to judge one library sound, and files its
 * verdict as "avis" on the sound's index record. The route opens the sound, reads its index entry,
 * builds a prompt from that entry's description and loop flag, and posts the sound as a data URL.
 * It then pulls a JSON object out of the answer text, normalises its score, and trims it to what
 * the index keeps. Only then is the verdict written back through a changing library span. Every
 * failure before that write returns with the index untouched.
 */
#include "engine/listening_judge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/route_memory.h"
#include "engine/sound_library.h"
#include "engine/sound_routes.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr const char* kListenModel = "openrouter/router/audio";
constexpr const char* kDefaultListener = "google/gemini-3.8-flash";
constexpr const char* kDefaultQuestion =
    "Écoute-le et juge-le pour une machine à sous professionnelle.";
constexpr const char* kInstructions =
    "Tu es ingénieur du son pour des jeux de machines à sous. Tu écoutes vraiment le fichier audio "
    "et tu le "
    "juges sans complaisance. Réponds UNIQUEMENT avec un objet JSON : {\"heard\": \"ce que tu "
    "entends "
    "(instruments, rythme, ambiance, début et fin)\", \"score\": note de 1 à 10, \"problems\": "
    "[\"défauts "
    "précis : clic, fin coupée, boucle audible, saturation, bruit, instrument inattendu, trop "
    "long…\"], "
    "\"loop_ok\": true/false/null, \"better_prompt\": \"une meilleure consigne en anglais pour "
    "recréer ce "
    "son\"}. Écris heard et problems en français.";

// A reply that is not the model's answer (a service's own object, an error shape)
// would otherwise be stored as the verdict itself.
constexpr const char* kNoVerdict =
    "Le modèle d'écoute n'a pas rendu d'avis (sa réponse ne contient pas de texte) : rien n'a "
    "été changé. Relance l'écoute.";

// What the index keeps of a verdict: each text cut, and the whole within a nesting
// and a size that every later listing reads back in no time.
constexpr std::size_t kMaxVerdictChars = 4000;
constexpr int kMaxVerdictDepth = 8;
constexpr std::size_t kMaxVerdictBytes = 64 * 1024;
constexpr const char* kVerdictTooBig =
    "L'avis de l'écoute est trop long ou trop imbriqué pour être gardé : rien n'a été changé. "
    "Relance l'écoute.";

// The value with its texts cut; false when it nests deeper than the bound.
bool trim_verdict(Json& value, int depth) {
  // The verdict itself is depth 0, so a value reached through nine containers (the root included)
  // refuses the whole verdict.
  if (depth > kMaxVerdictDepth) return false;
  if (value.is_string()) value = first_chars(value.get_ref<const std::string&>(), kMaxVerdictChars);
  // Strings were cut just above; numbers, booleans and null pass unchanged.
  if (!value.is_structured()) return true;
  // all_of stops at the first value that nests too deep, so later siblings stay uncut; the whole
  // verdict is refused then anyway.
  return std::all_of(value.begin(), value.end(), [&](Json& inner) { return trim_verdict(inner, depth + 1); });
}

std::string listener_model() {
  // TARNWICK_ECOUTE in the environment replaces the default listener.
  return env_text("TARNWICK_ECOUTE").value_or(kDefaultListener);
}

// A decimal number written alone: digits with an optional sign, point and
// exponent, or inf / infinity / nan in any case.
std::optional<double> decimal(std::string_view text) {
  std::string_view rest = text;
  // from_chars refuses a leading '+', so one sign is taken off here and put back at the end; a
  // second sign, as in "+-5", is refused because from_chars would accept the '-'.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // The whole text must be read: "7/10" or " 7" gives nothing. For "-7.5", 7.5 is parsed and -7.5
  // returned.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return text.front() == '-' ? -value : value;
}

Json score_of(const Json& verdict) {
  const auto s = verdict.find("score");
  if (s == verdict.end()) return nullptr;
  std::optional<double> value;
  if (s->is_number()) value = s->get<double>();
  if (s->is_string()) value = decimal(s->get_ref<const std::string&>());
  // A score of any other type, or a text that is no number such as "sept", becomes null.
  if (!value) return nullptr;
  // 12 becomes 10, -3 becomes 1, "inf" becomes 10; NaN comes out of std::clamp unchanged and is
  // turned to null by isfinite.
  const double clamped = std::clamp(*value, 1.0, 10.0);
  return std::isfinite(clamped) ? Json(clamped) : Json(nullptr);
}

Json fallback_verdict(const std::string& answer) {
  // The raw answer, cut to 800 characters, stands in as what was heard when no JSON object could
  // be read.
  return {{"heard", first_chars(answer, 800)},
          {"score", nullptr},
          {"problems", Json::array()},
          {"loop_ok", nullptr},
          {"better_prompt", ""}};
}

// The record with the judged file's name, or the entry read before the model
// was asked when the sound was renamed meanwhile: the verdict follows the sound.
bool same_sound(const Json& item, const Json& entry) {
  // An empty entry means the index had no record for the file; comparing nothing would match every
  // record.
  if (!item.is_object() || entry.empty()) return false;
  Json a = item;
  Json b = entry;
  // A rename changes "file" and "name", and "avis" may differ; every other field must be equal.
  for (const char* key : {"file", "name", "avis"}) {
    a.erase(key);
    b.erase(key);
  }
  return a == b;
}

Status store_verdict(const AppState& state, const std::string& file, const Json& entry,
                     const Json& verdict) {
  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return span.err();
  auto items = span.value().items();
  if (!items.ok()) return items.err();
  // Decided once over all records: if any still holds the file, only those get the verdict;
  // otherwise, records equal to the entry read earlier get it. When neither matches, the items are
  // saved back unchanged.
  const bool by_file = std::any_of(items.value().begin(), items.value().end(),
                                   [&](const Json& i) { return item_has_file(i, file); });
  for (Json& item : items.value()) {
    if (by_file ? item_has_file(item, file) : same_sound(item, entry)) item["avis"] = verdict;
  }
  return span.value().save(items.value());
}

Result<Json> index_entry(const AppState& state, const std::string& file) {
  auto reading = LibrarySpan::reading(state);
  if (!reading.ok()) return reading.err();
  auto items = reading.value().items();
  if (!items.ok()) return items.err();
  for (Json& item : items.value()) {
    // The first record holding the file wins.
    if (item_has_file(item, file)) return std::move(item);
  }
  // With no record, listening_prompt writes "?" and asks for a clean start and end, and
  // store_verdict has nothing to match.
  return Json::object();
}

}  // namespace

Result<Json> kept_verdict(Json verdict) {
  // Texts are cut first, so the 64 KiB bound is measured on the shortened verdict.
  if (!trim_verdict(verdict, 0) || write_json(verdict).size() > kMaxVerdictBytes)
    return Err{kVerdictTooBig};
  return verdict;
}

std::string listening_prompt(const Json& entry, const std::string& question) {
  const auto prompt = entry.find("prompt");
  const auto loop = entry.find("loop");
  const std::string description =
      prompt != entry.end() && prompt->is_string() ? prompt->get<std::string>() : "?";
  const bool looped = loop != entry.end() && loop->is_boolean() && loop->get<bool>();
  return "Voici la description qui a servi à créer ce son : « " + description +
         " ». Il doit être " +
         (looped ? "une boucle parfaite" : "un son qui commence et finit proprement") + ". " +
         question;
}

Result<Json> verdict_of(const Json& reply) {
  const auto output = reply.is_object() ? reply.find("output") : reply.end();
  if (!reply.is_object() || output == reply.end() || !output->is_string()) return Err{kNoVerdict};
  const std::string& answer = output->get_ref<const std::string&>();
  const size_t open = answer.find('{');
  // The first '{' to the last '}', so prose around the object is dropped: from 'Voilà : {"score":
  // 7} Merci', {"score": 7} is parsed.
  const size_t close = answer.rfind('}');
  Json verdict;
  if (open != std::string::npos && close != std::string::npos && close > open) {
    auto parsed = parse_json(std::string_view(answer).substr(open, close - open + 1));
    if (parsed.ok() && parsed.value().is_object()) verdict = std::move(parsed.value());
  }
  // No braces, a parse failure, or a value that is not an object all give the fallback.
  if (!verdict.is_object()) verdict = fallback_verdict(answer);
  // The score is always rewritten; a missing one becomes null.
  verdict["score"] = score_of(verdict);
  return verdict;
}

ApiReply route_son_ecouter(const AppState& state, const Json& body) {
  auto sound = open_sound(state.dir, body_text(body, "file"));
  if (!sound.ok()) return sound.err();
  const std::string& file = sound.value().name;
  // Read before the model is asked, so that a sound renamed meanwhile can still be matched by its
  // other fields.
  auto entry = index_entry(state, file);
  if (!entry.ok()) return entry.err();

  // The size is checked before the sound is read and encoded.
  if (sound.value().file.size > kMaxListenedBytes) return Err{kTooLongToListen};
  auto audio = sound_data_url(sound.value());
  if (!audio.ok()) return audio.err();
  const Json request = {
      {"audio_url", ""},
      {"model", listener_model()},
      {"prompt", listening_prompt(entry.value(), body_text(body, "question", kDefaultQuestion))},
      {"reasoning", true},
      {"system_prompt", kInstructions},
      {"temperature", 0.2}};
  // The request's text carries the sound's text once more.
  if (!hold_route_bytes(audio.value().size())) return Err{kMemoryFull};
  // The request's "audio_url" stays empty; the data URL is passed to fal_post_with separately,
  // under the same key.
  auto reply = fal_post_with(state.dir, kListenModel, request, {{"audio_url", audio.value()}});
  if (!reply.ok()) return reply.err();

  auto answered = verdict_of(reply.value());
  if (!answered.ok()) return answered.err();
  auto verdict = kept_verdict(std::move(answered.value()));
  if (!verdict.ok()) return verdict.err();
  if (auto stored = store_verdict(state, file, entry.value(), verdict.value()); !stored.ok())
    return stored.err();
  return Json{{"avis", verdict.value()}};
}

}  // namespace tw

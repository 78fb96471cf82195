/*
 * Finds a route by exact path in one fixed table and calls its handler, turning any thrown
 * exception into an error text so that none leaves the engine. route_exists, route_reads and
 * route_answers_at_once read the same table, and each gives false for a path that is not in it.
 */
#include "engine/router.h"

#include <exception>
#include <string_view>

#include "engine/ai_memory.h"
#include "engine/claude_client.h"
#include "engine/drawing_routes.h"
#include "engine/drawings_folder.h"
#include "engine/image_routes.h"
#include "engine/key_routes.h"
#include "engine/sound_routes.h"

namespace tw {
namespace {

struct Route {
  std::string_view path;
  RouteHandler handler;
  // Only reads: answers a GET too, and waits for no route that changes something.
  bool reads = false;
  // Waits for nothing at all (the library's locks included).
  bool at_once = false;
};

// Named flags so the table rows read clearly; a row that leaves them out gets false for both.
constexpr bool kReads = true;
constexpr bool kAtOnce = true;

// The whole route table, one line per path, compared byte for byte.
constexpr Route kRoutes[] = {
    {"/api/key", route_key},
    {"/api/status", route_status, kReads, kAtOnce},
    {"/api/claude/key", route_claude_key},
    {"/api/son/sfx", route_son_sfx},
    {"/api/son/list", route_son_list, kReads},
    {"/api/son/music", route_son_music},
    {"/api/son/rename", route_son_rename},
    {"/api/son/delete", route_son_delete},
    {"/api/son/ecouter", route_son_ecouter},
    {"/api/fal/fill", route_fal_fill},
    {"/api/ia/claude", route_ia_claude},
    {"/api/perso/image", route_perso_image},
    {"/api/perso/sauver", route_perso_sauver},
    {"/api/perso/parties", route_perso_parties},
    {"/api/perso/planche", route_perso_planche},
    {"/api/perso/dessins", route_perso_dessins},
    {"/api/perso/memoire", route_perso_memoire},
    {"/api/perso/detourer", route_perso_detourer},
};

// A linear scan of the table in order, so if two rows had the same path, the first would win.
const Route* find_route(std::string_view path) {
  for (const Route& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

}  // namespace

bool route_exists(std::string_view path) { return find_route(path) != nullptr; }

bool route_reads(std::string_view path) {
  const Route* route = find_route(path);
  return route && route->reads;
}

bool route_answers_at_once(std::string_view path) {
  const Route* route = find_route(path);
  return route && route->at_once;
}

ApiReply route_api(const AppState& state, const ApiRequest& request) {
  const Route* route = find_route(request.path);
  if (!route) return Err{kUnknownPath, ErrKind::unknown_path};
  // A std::exception from a handler keeps its own message after the French prefix; anything else
  // thrown gets a fixed sentence.
  try {
    return route->handler(state, request.body);
  } catch (const std::exception& e) {
    return Err{std::string("Erreur inattendue : ") + e.what()};
  } catch (...) {
    return Err{"Erreur inattendue."};
  }
}

}  // namespace tw

#pragma once
// The memory a route holds besides its body (service replies, downloaded files),
// counted where the server counts bodies, so that no run of routes makes the
// process hold more than that budget. Outside a route nothing is counted.
#include <cstdint>

namespace tw {

class RouteMemory {
 public:
  virtual ~RouteMemory() = default;
  // n more bytes for the route; false when they do not fit.
  virtual bool take(std::uint64_t n) = 0;
};

// The account of the route running on this thread, for the scope's life.
class RouteMemoryScope {
 public:
  explicit RouteMemoryScope(RouteMemory& account);
  ~RouteMemoryScope();
  RouteMemoryScope(const RouteMemoryScope&) = delete;
  RouteMemoryScope& operator=(const RouteMemoryScope&) = delete;

 private:
  RouteMemory* previous_;
};

inline constexpr const char* kMemoryFull =
    "Mémoire réservée pleine : d'autres demandes tiennent déjà de gros fichiers. Réessaie dans un instant.";

// Counts n bytes for the route running on this thread; always true outside one.
bool hold_route_bytes(std::uint64_t n);

}  // namespace tw

/*
 * Keeps a thread-local pointer to the running route's account; nested scopes stack by restoring
 * the previous pointer.
 */
#include "engine/route_memory.h"

namespace tw {
namespace {

thread_local RouteMemory* current = nullptr;

}  // namespace

RouteMemoryScope::RouteMemoryScope(RouteMemory& account) : previous_(current) { current = &account; }

RouteMemoryScope::~RouteMemoryScope() { current = previous_; }

bool hold_route_bytes(std::uint64_t n) { return !current || n == 0 || current->take(n); }

}  // namespace tw

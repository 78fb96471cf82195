#pragma once
// The request bodies the loopback server holds at once, in bytes: a body is counted
// from the moment it is admitted (before its first byte is read) until its route has
// answered. A body that does not fit waits, first come first served, so no run of
// requests makes the process hold more than the budget's worth of bodies.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/route_memory.h"

namespace tw {

class BodyBudget {
 public:
  using Ticket = std::uint64_t;

  explicit BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}

  // Takes n bytes now and gives 0, or queues the demand and gives its ticket: once
  // the bytes are taken for it, `granted` runs on the thread that gave bytes back,
  // with no lock held. n must not exceed the capacity.
  Ticket take(std::uint64_t n, std::function<void()> granted);
  // Withdraws a queued demand; false when it was granted already (its bytes must
  // then be given back like any other).
  bool cancel(Ticket ticket);
  // Takes n bytes when they fit now, ahead of any waiting body (they are for a
  // route already running, which gives them back when it ends); false otherwise.
  bool try_take(std::uint64_t n);
  void give_back(std::uint64_t n);

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t in_use() const;
  std::uint64_t peak() const;

 private:
  struct Waiter {
    Ticket ticket;
    std::uint64_t bytes;
    std::function<void()> granted;
  };

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t used_ = 0;
  std::uint64_t peak_ = 0;
  Ticket last_ticket_ = 0;
  std::deque<Waiter> waiting_;
};

// What one route holds besides its body, taken from the budget as it grows and
// given back whole when the route has answered.
class RouteAccount : public RouteMemory {
 public:
  explicit RouteAccount(BodyBudget& budget) : budget_(budget) {}
  ~RouteAccount() override;
  RouteAccount(const RouteAccount&) = delete;
  RouteAccount& operator=(const RouteAccount&) = delete;
  bool take(std::uint64_t n) override;

 private:
  BodyBudget& budget_;
  std::uint64_t taken_ = 0;
};

}  // namespace tw

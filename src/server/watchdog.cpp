#include "server/server_exchange.h"

#include <sys/socket.h>

namespace tw {

// Ends the connections whose head or body is late, and the bodies that waited too
// long for room in the budget.
void LoopbackServer::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    stopped_cv_.wait_for(lock, std::chrono::milliseconds(100));
    if (stopping_) break;
    const auto now = Clock::now();
    std::vector<ExchangePtr> gave_up;
    for (Link* link : links_) {
      if (link->shut || now < link->deadline) continue;
      if (link->phase == Link::head || link->phase == Link::body) {
        // libmicrohttpd sees the connection end and closes it.
        ::shutdown(link->fd, SHUT_RDWR);
        link->shut = true;
      } else if (link->phase == Link::waiting) {
        const ExchangePtr& x = link->current;
        if (x && x->state == Exchange::waiting && budget_.cancel(x->ticket) && suspended_.erase(x)) {
          x->reply = refusal_reply(x->request, Refusal::busy);
          x->close_after = true;
          link->phase = Link::busy;
          gave_up.push_back(x);
        }
      }
    }
    if (gave_up.empty()) continue;
    lock.unlock();
    {
      std::shared_lock daemons(daemons_mutex_);
      for (const ExchangePtr& x : gave_up) {
        if (!daemons_.empty()) MHD_resume_connection(x->connection);
      }
    }
    lock.lock();
  }
}

}  // namespace tw

/*
 * Queues one request's outgoing JSON messages under a mutex: the loop pushes, a connection thread
 * takes them in order, and the condition variable wakes that reader on any push or close.
 */
#include "mcp/http_exchange.h"

#include <utility>

namespace ravik::mcp {

bool Exchange::push(Json message, bool last) {
  {
    const std::lock_guard lock(mutex_);
    if (answered_ || closed_) return false;
    messages_.push_back(std::move(message));
    answered_ = last;
  }
  changed_.notify_all();
  return true;
}

void Exchange::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

Exchange::Next Exchange::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return !messages_.empty() || closed_ || answered_; });
  // Empty after the wait: a timeout while neither answered nor closed gives over false, so the
  // caller may wait again.
  if (messages_.empty()) return Next{.message = std::nullopt, .over = closed_ || answered_};
  Json message = std::move(messages_.front());
  messages_.pop_front();
  return Next{.message = std::move(message), .over = messages_.empty() && (closed_ || answered_)};
}

bool Exchange::answered() const {
  const std::lock_guard lock(mutex_);
  return answered_;
}

std::size_t Exchange::pending() const {
  const std::lock_guard lock(mutex_);
  return messages_.size();
}

}  // namespace ravik::mcp

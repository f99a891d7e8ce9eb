// One HTTP request's way back to its client: the messages the server's
// loop sends for it (progress, then the answer), read by the thread of
// the HTTP connection that writes them out. The loop pushes, the
// connection's thread waits for the next one, at most for a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "ravik/json.h"

namespace ravik::mcp {

class Exchange {
 public:
  // A message for the client; `last` when it is the answer. False when
  // nobody will read it any more.
  bool push(Json message, bool last);
  // Nothing more will come or be read (the session or the server ended,
  // or the client's stream closed).
  void close();

  struct Next {
    std::optional<Json> message{};  // none when the wait ran out or it is over
    bool over = false;              // the answer was taken, or it was closed
  };
  // The next message, waiting at most `wait` for one.
  Next next(std::chrono::milliseconds wait);
  // Whether the answer came.
  bool answered() const;
  // The messages pushed so far and not yet taken.
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> messages_;
  bool answered_ = false;
  bool closed_ = false;
};

}  // namespace ravik::mcp

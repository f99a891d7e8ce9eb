// Where the server's messages go: each JSON-RPC message as one line of
// compact JSON. Messages are sent from the thread of the server's loop only.
#pragma once

#include <chrono>

#include "ravik/json.h"

namespace ravik::mcp {

class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void send(const Json& message) = 0;
  // A message of the server's own (a request to the client) about the
  // client's request `request_id`, for a transport that delivers each
  // request's messages apart. False when it cannot reach the client.
  virtual bool send_about(const Json& /*request_id*/, const Json& message) {
    send(message);
    return true;
  }
};

// How long a message may wait for the client to read: a client that
// reads nothing for so long is taken for gone.
inline constexpr std::chrono::seconds kWriteTimeout{30};

// Writes the lines to a descriptor of its own (non-blocking while this
// lives), retrying partial and interrupted writes and waiting at most
// `timeout` for room. When the client stops taking them (a
// closed pipe, or no reading for that long), the failure is told on
// standard error and later messages are dropped: nobody could read them.
class DescriptorOutbox : public Outbox {
 public:
  explicit DescriptorOutbox(int fd, std::chrono::milliseconds timeout = kWriteTimeout);
  // The descriptor's flags as they were: it may be shared (a terminal).
  ~DescriptorOutbox() override;
  DescriptorOutbox(const DescriptorOutbox&) = delete;
  DescriptorOutbox& operator=(const DescriptorOutbox&) = delete;

  void send(const Json& message) override;
  bool send_about(const Json& /*request_id*/, const Json& message) override {
    send(message);
    return !broken_;
  }
  bool broken() const { return broken_; }

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
  int flags_;  // before this made it non-blocking
  bool broken_ = false;
};

}  // namespace ravik::mcp

// Where the server's messages go: each JSON-RPC message as one line of
// compact JSON. Messages are sent from the thread of the server's loop only.
#pragma once

#include "ravik/json.h"

namespace ravik::mcp {

class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void send(const Json& message) = 0;
};

// Writes the lines to a descriptor of its own, retrying partial and
// interrupted writes. When the client stops taking them (a closed pipe), the
// first failure is told on standard error and later messages are dropped:
// nobody could read them.
class DescriptorOutbox : public Outbox {
 public:
  explicit DescriptorOutbox(int fd) : fd_(fd) {}
  void send(const Json& message) override;
  bool broken() const { return broken_; }

 private:
  int fd_;
  bool broken_ = false;
};

}  // namespace ravik::mcp

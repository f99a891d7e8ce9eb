// Requests the server sends its client (elicitation/create) and the
// client's answers to them. A request is sent about one of the client's
// own requests (the tool call that needs the user), so that a transport
// can deliver it with that call's messages. Every wait is bounded: the
// answer, the end of the wait, or the call's cancellation ends it. Used
// on the server's loop thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/cancellation.h"
#include "mcp/outbox.h"
#include "ravik/json.h"

namespace ravik::mcp {

class ClientRequests {
 public:
  explicit ClientRequests(Outbox& outbox) : outbox_(outbox) {}

  // Sends `method` with `params` about the client's request `about`, and
  // answers the result the client sent back; none when it answered with an
  // error, or no answer came within `wait` or before `token` was cancelled,
  // or the question could not reach the client.
  asio::awaitable<std::optional<Json>> ask(const std::string& method, Json params, const Json& about,
                                           const app::CancellationToken& token, std::chrono::milliseconds wait);
  // A client's answer (a message with a result or an error and no
  // method): ends the wait of its request, when one waits.
  void take_answer(const Json& message);

 private:
  struct Waiting;

  Outbox& outbox_;
  std::map<std::string, std::shared_ptr<Waiting>> waiting_;  // keys: the ids as JSON text
  long long next_id_ = 1;
};

}  // namespace ravik::mcp

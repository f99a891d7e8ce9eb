// The outbox of one HTTP session: routes each message the session core
// sends to the HTTP request it belongs to. What is sent while a request is
// handled goes to that request's exchange; an answer that comes later (a
// browser tool's) goes to the exchange of its request id, a progress
// notification to the one of its progress token, a request of the server's
// own to the one it is about. What belongs to no open
// request is dropped: the server offers no stream of its own (GET). Used
// on the server's loop thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "mcp/http_exchange.h"
#include "mcp/outbox.h"

namespace ravik::mcp {

class ExchangeOutbox : public Outbox {
 public:
  // Messages sent from now on go to `exchange`, the one of the request
  // `request_id` (none for a notification or a client's answer), until
  // finish_handling().
  void start_handling(std::shared_ptr<Exchange> exchange, std::optional<Json> request_id,
                      std::optional<Json> progress_token);
  // When the request was not answered yet, its answer and progress will
  // find its exchange later.
  void finish_handling();
  // The session ended: every open exchange is closed, later messages are
  // dropped.
  void close();
  bool closed() const { return closed_; }

  void send(const Json& message) override;
  // Delivered with the messages of the request `request_id`.
  bool send_about(const Json& request_id, const Json& message) override;

 private:
  struct Route {
    std::shared_ptr<Exchange> exchange;
    std::optional<std::string> progress_key{};
  };
  void answer(const Json& message);

  std::shared_ptr<Exchange> current_;
  std::optional<Json> current_id_;
  std::optional<Json> current_progress_;
  std::map<std::string, Route> by_request_;  // keys: the ids as JSON text
  std::map<std::string, std::shared_ptr<Exchange>> by_progress_;
  bool closed_ = false;
};

}  // namespace ravik::mcp

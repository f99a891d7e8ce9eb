/*
 * Routes outgoing session messages to HTTP exchanges. While a request is handled, messages go to
 * the current exchange. finish_handling moves an unanswered request into by_request_, and into
 * by_progress_ when it carries a progress token, so later answers, progress notifications and
 * server requests can still find it. A route leaves the maps when its answer is pushed or when the
 * session closes.
 */
#include "mcp/exchange_outbox.h"

#include <utility>

namespace ravik::mcp {

void ExchangeOutbox::start_handling(std::shared_ptr<Exchange> exchange, std::optional<Json> request_id,
                                    std::optional<Json> progress_token) {
  current_ = std::move(exchange);
  current_id_ = std::move(request_id);
  current_progress_ = std::move(progress_token);
}

void ExchangeOutbox::finish_handling() {
  const std::shared_ptr<Exchange> exchange = std::exchange(current_, nullptr);
  const std::optional<Json> id = std::exchange(current_id_, std::nullopt);
  const std::optional<Json> progress = std::exchange(current_progress_, std::nullopt);
  // A notification or an already answered request gets no route, and without an id nothing could
  // look it up later.
  if (closed_ || !exchange || !id || exchange->answered()) return;
  Route route{.exchange = exchange};
  if (progress) {
    route.progress_key = progress->dump();
    by_progress_[*route.progress_key] = exchange;
  }
  by_request_[id->dump()] = std::move(route);
}

void ExchangeOutbox::close() {
  closed_ = true;
  if (current_) current_->close();
  for (auto& [key, route] : by_request_) route.exchange->close();
  by_request_.clear();
  by_progress_.clear();
}

void ExchangeOutbox::answer(const Json& message) {
  const Json id = message.value("id", Json());
  // An answer without an id, or with the current request's id, goes to the exchange being handled.
  if (current_ && (id.is_null() || (current_id_ && id == *current_id_))) {
    current_->push(message, true);
    return;
  }
  const auto found = by_request_.find(id.dump());
  if (found == by_request_.end()) return;
  // Pushing the answer also removes its progress route, so a progress notification that comes
  // afterwards is dropped.
  found->second.exchange->push(message, true);
  if (found->second.progress_key) by_progress_.erase(*found->second.progress_key);
  by_request_.erase(found);
}

void ExchangeOutbox::send(const Json& message) {
  if (closed_) return;
  if (message.contains("result") || message.contains("error")) {
    answer(message);
    return;
  }
  if (message.value("method", "") == "notifications/progress") {
    const auto found = by_progress_.find(message["params"].value("progressToken", Json()).dump());
    if (found != by_progress_.end()) found->second->push(message, false);
    return;
  }
  if (current_) current_->push(message, false);
}

bool ExchangeOutbox::send_about(const Json& request_id, const Json& message) {
  if (closed_) return false;
  const auto found = by_request_.find(request_id.dump());
  return found != by_request_.end() && found->second.exchange->push(message, false);
}

}  // namespace ravik::mcp

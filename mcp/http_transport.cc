/*
 * Bridges httplib's threads and the asio loop. Each handler first passes admitted, then post or
 * remove hands its work to the loop through on_loop, so handle and end_session touch clients_ and
 * closed_ only on that thread. Each POST gets its own Exchange, which the session's outbox fills
 * during handle; the HTTP thread then drains it as one JSON answer, a 202 or 400, or an event
 * stream. A session is stored only when an initialize leaves its fresh Session initialized, and
 * ended sessions stay in the map so that their id keeps answering 404.
 */
#include "mcp/http_transport.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <utility>

#include <httplib.h>
#include <asio/post.hpp>

#include "mcp/exchange_outbox.h"
#include "mcp/http_exchange.h"
#include "mcp/http_guard.h"
#include "mcp/json_rpc.h"
#include "mcp/protocol_version.h"
#include "mcp/session.h"

namespace ravik::mcp {
namespace {

// How long a request waits for the loop to take it, and how long an event
// stream stays quiet before a comment shows whether the client still reads.
constexpr std::chrono::seconds kLoopWait{30};
constexpr std::chrono::seconds kStreamQuiet{15};

constexpr const char* kSessionHeader = "Mcp-Session-Id";

void refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(json_rpc::text(json_rpc::error(nullptr, json_rpc::kInvalidRequest, message)),
                       "application/json");
}

bool accepts(const httplib::Request& request, const std::string& type) {
  const std::string accept = request.get_header_value("Accept");
  return accept.find(type) != std::string::npos || accept.find("*/*") != std::string::npos;
}

std::string new_session_id() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    // Four random 32-bit values, each written as eight hex digits, make a 32-character id.
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

// `work` on the loop's thread; its result, or none when the loop did not
// take it in time or is gone.
template <typename Result>
std::optional<Result> on_loop(asio::io_context& loop, std::function<Result()> work) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  // The promise is shared so that it outlives this function if the wait times out and the loop
  // runs the work later.
  asio::post(loop, [promise, work = std::move(work)] { promise->set_value(work()); });
  if (result.wait_for(kLoopWait) != std::future_status::ready) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

// The answer of a request as an event stream: each message an event, a
// comment when nothing came for a while; it ends with the answer, or when
// the session or the server ends.
void stream(httplib::Response& response, const std::shared_ptr<Exchange>& exchange) {
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider(
      "text/event-stream",
      [exchange](std::size_t /*offset*/, httplib::DataSink& sink) {
        const Exchange::Next next = exchange->next(kStreamQuiet);
        // The only case that writes nothing is an exchange that is over with no message left; a
        // timeout still writes the ": " comment, so a reader that has gone shows up as a failed
        // write.
        if (next.message || !next.over) {
          const std::string event =
              next.message ? "event: message\ndata: " + json_rpc::text(*next.message) + "\n\n" : ": \n\n";
          // Returning false tells httplib that the client is gone, which ends the stream.
          if (!sink.write(event.data(), event.size())) return false;
        }
        if (next.over) sink.done();
        return true;
      },
      // However the stream ended, what comes later reaches nobody: a
      // question to the user about this call is not waited for.
      [exchange](bool /*success*/) { exchange->close(); });
}

}  // namespace

struct HttpTransport::Client {
  Client(BrowserCalls& browser_calls, RunFiles& run_files) : session(outbox, browser_calls, run_files) {}
  ExchangeOutbox outbox;
  Session session;
};

// A POST's message as the loop needs it.
struct HttpTransport::Message {
  std::string body;
  std::shared_ptr<Exchange> exchange;
  std::optional<std::string> session_id{};
  std::optional<Json> request_id{};  // when it is a request
  std::optional<Json> progress_token{};
};

HttpTransport::HttpTransport(asio::io_context& loop, BrowserCalls& browser_calls, RunFiles& run_files,
                             std::optional<std::string> token)
    : loop_(loop), browser_calls_(browser_calls), run_files_(run_files), token_(std::move(token)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::install(httplib::Server& server) {
  server.Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
    if (admitted(request, response)) post(request, response);
  });
  server.Delete("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
    if (admitted(request, response)) remove(request, response);
  });
  server.Get("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, response)) return;
    response.set_header("Allow", "POST, DELETE");
    refuse(response, 405, "本服务器不提供 GET 事件流：请用 POST 发送消息");
  });
}

bool HttpTransport::admitted(const httplib::Request& request, httplib::Response& response) const {
  if (!is_loopback_host_header(request.get_header_value("Host"))) {
    refuse(response, 403, "Host 头须为本机回环地址");
    return false;
  }
  const std::optional<std::string> origin =
      request.has_header("Origin") ? std::optional(request.get_header_value("Origin")) : std::nullopt;
  if (!is_allowed_origin(origin)) {
    refuse(response, 403, "不接受来自 " + *origin + " 的网页请求");
    return false;
  }
  if (token_ && !carries_bearer_token(request.get_header_value("Authorization"), *token_)) {
    response.set_header("WWW-Authenticate", "Bearer");
    refuse(response, 401, "须带 Authorization: Bearer <RAVIK_MCP_TOKEN 的值>");
    return false;
  }
  if (request.has_header("MCP-Protocol-Version") &&
      !speaks_protocol_version(request.get_header_value("MCP-Protocol-Version"))) {
    refuse(response, 400, "不支持的 MCP-Protocol-Version：" + request.get_header_value("MCP-Protocol-Version"));
    return false;
  }
  return true;
}

void HttpTransport::post(const httplib::Request& request, httplib::Response& response) {
  if (request.get_header_value("Content-Type").find("application/json") == std::string::npos) {
    refuse(response, 415, "消息须以 Content-Type: application/json 发送");
    return;
  }
  Message message{.body = request.body, .exchange = std::make_shared<Exchange>()};
  if (request.has_header(kSessionHeader)) message.session_id = request.get_header_value(kSessionHeader);
  // Only read here to know what kind of message it is; the session checks
  // it and answers what is wrong with it.
  const Json parsed = json_rpc::nesting_depth(request.body) <= kMaxNesting
                          ? Json::parse(request.body, nullptr, /*allow_exceptions=*/false)
                          : Json();
  const bool is_request = parsed.is_object() && parsed.contains("method") && parsed.contains("id");
  if (is_request) {
    message.request_id = parsed["id"];
    // A missing params or _meta falls back to an empty object; a _meta that is not an object gives
    // no token.
    const Json meta = parsed.value("params", Json::object()).value("_meta", Json::object());
    if (meta.is_object() && meta.contains("progressToken")) message.progress_token = meta["progressToken"];
  }
  // Only an initialize request may come without a session id, because handle creates the session
  // for it.
  if (!message.session_id && !(is_request && parsed["method"] == "initialize")) {
    refuse(response, 400, "缺少 Mcp-Session-Id 头：请先发送 initialize 请求开始会话");
    return;
  }
  if (is_request && !(accepts(request, "application/json") && accepts(request, "text/event-stream"))) {
    refuse(response, 406, "Accept 头须同时列出 application/json 与 text/event-stream");
    return;
  }
  const std::optional<std::pair<int, std::string>> handled =
      on_loop<std::pair<int, std::string>>(loop_, [this, message] { return handle(message); });
  if (!handled || handled->first == 503) {
    refuse(response, 503, "服务器正在关闭");
    return;
  }
  if (handled->first == 404) {
    refuse(response, 404, "会话不存在或已结束：请重新发送 initialize");
    return;
  }
  if (!handled->second.empty()) response.set_header(kSessionHeader, handled->second);
  const std::shared_ptr<Exchange>& exchange = message.exchange;
  if (!is_request) {
    // A notification or a client's answer; a message the session could
    // not take is answered with its error.
    const Exchange::Next error = exchange->next(std::chrono::milliseconds(0));
    if (error.message) {
      response.status = 400;
      response.set_content(json_rpc::text(*error.message), "application/json");
    } else {
      response.status = 202;
    }
    return;
  }
  // The answer was pushed during handle and nothing else is queued, so it goes out as one JSON
  // body; with a progress message ahead of it, pending is 2 and the reply becomes a stream.
  if (exchange->answered() && exchange->pending() == 1) {
    response.set_content(json_rpc::text(*exchange->next(std::chrono::milliseconds(0)).message), "application/json");
    return;
  }
  stream(response, exchange);
}

void HttpTransport::remove(const httplib::Request& request, httplib::Response& response) {
  if (!request.has_header(kSessionHeader)) {
    refuse(response, 400, "缺少 Mcp-Session-Id 头");
    return;
  }
  const std::optional<int> status =
      on_loop<int>(loop_, [this, id = request.get_header_value(kSessionHeader)] { return end_session(id); });
  if (!status || *status == 503) {
    refuse(response, 503, "服务器正在关闭");
  } else if (*status == 404) {
    refuse(response, 404, "会话不存在或已结束");
  } else {
    response.status = 204;
  }
}

std::pair<int, std::string> HttpTransport::handle(const Message& message) {
  if (closed_) return {503, {}};
  std::unique_ptr<Client> fresh;
  Client* client = nullptr;
  if (message.session_id) {
    const auto found = clients_.find(*message.session_id);
    // A closed outbox marks an ended session that is still kept in the map, so a POST with that id
    // after DELETE gets 404.
    if (found == clients_.end() || found->second->outbox.closed()) return {404, {}};
    client = found->second.get();
  } else {
    fresh = std::make_unique<Client>(browser_calls_, run_files_);
    client = fresh.get();
  }
  // start_handling and finish_handling bracket the session call, giving the outbox this message's
  // exchange, request id and progress token for that call only.
  client->outbox.start_handling(message.exchange, message.request_id, message.progress_token);
  client->session.handle(InputLine{.text = message.body});
  client->outbox.finish_handling();
  // An existing session, or an initialize that did not initialize, adds nothing to clients_; the
  // fresh client is destroyed on return.
  if (!fresh || !fresh->session.initialized()) return {200, {}};
  std::string id = new_session_id();
  clients_.emplace(id, std::move(fresh));
  return {200, std::move(id)};
}

int HttpTransport::end_session(const std::string& session_id) {
  if (closed_) return 503;
  const auto found = clients_.find(session_id);
  if (found == clients_.end() || found->second->outbox.closed()) return 404;
  // Its browser tool calls are cancelled before the outbox closes, and the entry stays so that the
  // id answers 404 afterwards.
  browser_calls_.cancel_all(found->second->outbox);
  found->second->outbox.close();
  return 204;
}

void HttpTransport::close() {
  // Set first, so any handle or end_session that runs after this answers 503.
  closed_ = true;
  for (auto& [id, client] : clients_) {
    browser_calls_.cancel_all(client->outbox);
    client->outbox.close();
  }
}

}  // namespace ravik::mcp

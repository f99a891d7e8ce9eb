// The browser tools' calls, one at a time in the order they came: the
// browser profile is one, so a second call waits until the first has
// closed its browser. A call may be cancelled while it waits (it is
// dropped) or while it runs (its browser closes in order, as after Ctrl-C);
// either way no answer is sent for it. The answer of every other call is
// sent to its client's outbox when it ends, and the run's files are served
// from then on. Calls are told apart by their client and request id.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "app/cancellation.h"
#include "mcp/browser_arguments.h"
#include "mcp/client_requests.h"
#include "mcp/outbox.h"
#include "mcp/run_files.h"
#include "mcp/tool_catalog.h"
#include "ravik/json.h"

namespace ravik::mcp {

struct BrowserCall {
  Outbox* client = nullptr;  // where its answer and progress go; outlives the call
  Json id;                   // the request's
  const ToolDefinition* tool = nullptr;
  BrowserArguments arguments{};
  std::optional<Json> progress_token{};
  // Where a windowed run asks its user, when the client can be asked;
  // outlives the call.
  ClientRequests* user_questions = nullptr;
};

class BrowserCalls {
 public:
  // Runs are made under `runs_root`.
  BrowserCalls(const asio::any_io_executor& executor, RunFiles& run_files, std::filesystem::path runs_root);

  // Queues `call` behind the others.
  void enqueue(BrowserCall call);
  // Whether the call `id` of `client` is waiting or running.
  bool has(const Outbox& client, const Json& id) const;
  // Ends the call `id` of `client`, waiting or running, without an answer.
  void cancel(const Outbox& client, const Json& id);
  // Ends every call of `client` (a client that went away).
  void cancel_all(const Outbox& client);
  // Cancels every call: run() ends once the running one has closed its
  // browser.
  void shut_down();

  // Runs the queued calls one after another until shut_down().
  asio::awaitable<void> run();

 private:
  struct Entry {
    BrowserCall call;
    app::CancellationToken token{};
  };

  // The call's tool result; none when it was cancelled.
  asio::awaitable<std::optional<Json>> perform(const Entry& entry);
  asio::awaitable<std::optional<Json>> collect(const Entry& entry);
  asio::awaitable<std::optional<Json>> doctor(const Entry& entry);
  asio::awaitable<std::optional<Json>> batch(const Entry& entry);

  asio::any_io_executor executor_;
  RunFiles& run_files_;
  std::filesystem::path runs_root_;
  std::deque<std::shared_ptr<Entry>> waiting_;
  std::shared_ptr<Entry> running_;
  asio::steady_timer wake_;
  bool shutting_down_ = false;
};

}  // namespace ravik::mcp

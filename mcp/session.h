// One client's conversation with the server: each message read from it (a
// line of standard input, or the body of an HTTP POST) is answered as MCP
// says (initialize first, then tools and resources), with a JSON-RPC error
// for what is no request the server takes. Garbage is answered, never
// fatal. Lookups answer at once; browser tools are queued (BrowserCalls)
// after their arguments were checked, with a way to ask the user when the
// client declared it can (elicitation). The client's answers to those
// questions end their waits. Runs on the server's loop thread.
#pragma once

#include "mcp/browser_calls.h"
#include "mcp/client_requests.h"
#include "mcp/line_splitter.h"
#include "mcp/outbox.h"
#include "mcp/run_files.h"
#include "ravik/json.h"

namespace ravik::mcp {

// Messages nested deeper than this are refused unread.
inline constexpr std::size_t kMaxNesting = 128;

class Session {
 public:
  Session(Outbox& outbox, BrowserCalls& browser_calls, RunFiles& run_files)
      : outbox_(outbox), browser_calls_(browser_calls), run_files_(run_files), user_questions_(outbox) {}

  void handle(const InputLine& line);
  // Whether initialize was answered.
  bool initialized() const { return initialized_; }

 private:
  void handle_message(const Json& message);
  void handle_notification(const std::string& method, const Json& params);
  // The answer of the request, or none when it is answered later.
  std::optional<Json> answer(const Json& id, const std::string& method, const Json& params);
  std::optional<Json> call_tool(const Json& id, const Json& params);

  Outbox& outbox_;
  BrowserCalls& browser_calls_;
  RunFiles& run_files_;
  ClientRequests user_questions_;
  bool initialized_ = false;     // initialize was answered
  bool client_elicits_ = false;  // the client declared it can ask its user (form mode)
};

}  // namespace ravik::mcp

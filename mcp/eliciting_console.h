// The login hand-over's console of a browser tool whose client can ask
// its user (it declared the elicitation capability): the collector's wait
// for the user becomes an elicitation/create request saying what to do in
// the browser window, with one "done" box. When the user accepts, the
// collector goes on; a decline, a cancel, no answer within
// kElicitationWait or the call's cancellation return as well, and the
// collector's own checks then find the page still blocked.
#pragma once

#include <chrono>
#include <string>

#include "app/cancellation.h"
#include "mcp/client_requests.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"

namespace ravik::mcp {

// How long the user has to act in the browser window.
inline constexpr std::chrono::minutes kElicitationWait{10};

// The params of the elicitation/create request of a hand-over.
Json hand_over_elicitation();

class ElicitingConsole : public seller_sprite_legacy::scraping::Console {
 public:
  // Asks through `requests` about the client's call `call_id`, until
  // `call_token` is cancelled or `wait` ran out.
  ElicitingConsole(ClientRequests& requests, Json call_id, app::CancellationToken call_token,
                   std::chrono::milliseconds wait = kElicitationWait)
      : requests_(requests), call_id_(std::move(call_id)), call_token_(std::move(call_token)), wait_(wait) {}

  // `prompt` is the terminal's text ("按回车"): the request has its own.
  asio::awaitable<void> prompt_and_wait_for_enter(std::string prompt) override;

 private:
  ClientRequests& requests_;
  Json call_id_;
  app::CancellationToken call_token_;
  std::chrono::milliseconds wait_;
};

}  // namespace ravik::mcp

// Makes a cancellation reach the browser: while a BrowserCancellation is
// alive on a loop, the cancel of its token makes every browser call of the
// process fail at once (playwright::interrupt_all), so that the operation
// under way ends by closing its browser in order instead of waiting for the
// call. The loop must be the one that runs the browser connections.
#pragma once

#include <memory>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "app/cancellation.h"
#include "ravik/export/app_export.h"

namespace ravik::app {

// The reason the browser calls of a cancelled operation fail with.
inline constexpr std::string_view kCancelledReason = "已中断";

class RAVIK_APP_EXPORT BrowserCancellation {
 public:
  // Starts watching `token` on `executor`'s loop; a token cancelled already
  // takes effect on the loop's next turn.
  BrowserCancellation(const asio::any_io_executor& executor, const CancellationToken& token);
  // Stops watching; a cancel from here on reaches no browser call.
  ~BrowserCancellation();
  BrowserCancellation(const BrowserCancellation&) = delete;
  BrowserCancellation& operator=(const BrowserCancellation&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ravik::app

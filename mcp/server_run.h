// The life of a server's loop, whatever carries its messages: the browser
// tools run on it until the end comes (SIGINT / SIGTERM, or end() by the
// transport); then the transport stops taking messages, the browser tool
// under way is cancelled and closes its browser in order, for at most
// kClosingSeconds, and the transport is told that it has.
#pragma once

#include <functional>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "mcp/browser_calls.h"

namespace ravik::mcp {

// How long the end waits for a running browser tool to close its browser.
inline constexpr int kClosingSeconds = 10;

class ServerRun {
 public:
  // `stop_taking` runs when the end begins, `browsers_closed` once the
  // browser tools ended; both on the loop's thread. Starts the browser
  // tools and listens for the signals.
  ServerRun(asio::io_context& loop, BrowserCalls& browser_calls, std::function<void()> stop_taking,
            std::function<void()> browsers_closed);
  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

  // Begins the end, once. On the loop's thread.
  void end();
  bool ending() const { return ending_; }
  // 0, 128 + the signal's number, or 1 when the browser tools failed.
  int exit_status() const { return exit_status_; }

 private:
  BrowserCalls& browser_calls_;
  std::function<void()> stop_taking_;
  std::function<void()> browsers_closed_;
  asio::signal_set signals_;
  asio::steady_timer closing_deadline_;
  int exit_status_ = 0;
  bool ending_ = false;
};

}  // namespace ravik::mcp

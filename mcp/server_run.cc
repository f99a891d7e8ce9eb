/*
 * Runs the server's ending: the constructor starts the browser tools as a coroutine on the loop
 * and waits for SIGINT or SIGTERM, either of which calls end(). end() stops intake, shuts the
 * tools down and arms a deadline. Whichever comes first decides how the process leaves: the
 * coroutine's completion cancels the timer and the signal wait, and the timer firing exits the
 * process at once.
 */
#include "mcp/server_run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>

#include <asio/co_spawn.hpp>

#include "ravik/error.h"

namespace ravik::mcp {

ServerRun::ServerRun(asio::io_context& loop, BrowserCalls& browser_calls, std::function<void()> stop_taking,
                     std::function<void()> browsers_closed)
    : browser_calls_(browser_calls),
      stop_taking_(std::move(stop_taking)),
      browsers_closed_(std::move(browsers_closed)),
      signals_(loop, SIGINT, SIGTERM),
      closing_deadline_(loop) {
  signals_.async_wait([this](const asio::error_code& error, int signal_number) {
    // A wait cancelled by end() or by the coroutine's completion arrives here with an error and
    // must not start the end.
    if (error) return;
    exit_status_ = 128 + signal_number;
    end();
  });
  asio::co_spawn(loop, browser_calls_.run(), [this](std::exception_ptr failure) {
    if (failure) {
      std::cerr << "ravik mcp：" << failure_report(failure) << std::flush;
      exit_status_ = 1;
    }
    closing_deadline_.cancel();
    signals_.cancel();
    browsers_closed_();
  });
}

// A browser that takes too long to close is left behind.
void ServerRun::end() {
  if (ending_) return;
  ending_ = true;
  signals_.cancel();
  stop_taking_();
  browser_calls_.shut_down();
  closing_deadline_.expires_after(std::chrono::seconds(kClosingSeconds));
  closing_deadline_.async_wait([this](const asio::error_code& error) {
    if (error) return;
    std::cerr << "ravik mcp：浏览器未能在 " << kClosingSeconds << " 秒内关闭，直接退出\n" << std::flush;
    // _Exit skips destructors and atexit handlers, so a browser that hangs cannot keep the process
    // alive.
    std::_Exit(exit_status_);
  });
}

}  // namespace ravik::mcp

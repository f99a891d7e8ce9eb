// Entry point of the Playwright client: async_playwright().start() starts
// the driver process and answers the driver handle.
//
//   auto pw = co_await playwright::async_playwright().start();
//   auto context = co_await pw.chromium.launch_persistent_context({...});
//   ...
//   co_await context.close();
//   co_await pw.stop();
//
// Everything runs on the io_context of the coroutine that calls start().
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "playwright/browser_type.h"
#include "playwright/driver_location.h"
#include "playwright/error.h"
#include "ravik/export/playwright_export.h"

namespace playwright {

namespace detail {
class Connection;
}

// The started driver.
class RAVIK_PLAYWRIGHT_EXPORT Playwright {
 public:
  Playwright(std::shared_ptr<detail::Connection> connection, BrowserType chromium_type);

  BrowserType chromium;

  // The longest any call waits for the driver's answer when it has neither
  // a time-out nor a length of its own (Locator.count, Page.content,
  // BrowserContext.new_page, ...): past it the call fails with TimeoutError.
  // Calls with a time-out wait for it plus a grace of 10 s. Default 30 s.
  void set_answer_limit(std::chrono::milliseconds limit);

  // Closes the driver's input and waits for it to exit (it closes its
  // browsers itself), killing it after a grace period; the process is reaped.
  asio::awaitable<void> stop();

  // How many of the driver's objects (pages, frames, requests, responses,
  // ...) this client keeps now. The driver keeps every request and response
  // of a page until the page closes, and so does the client.
  [[nodiscard]] std::size_t remote_object_count() const;

 private:
  std::shared_ptr<detail::Connection> connection_;
};

// How the driver is started.
struct StartOptions {
  // Where the driver and the browsers it launches keep their temporary
  // files (their TMPDIR); empty: where the host keeps its own.
  std::filesystem::path temp_dir{};
};

class RAVIK_PLAYWRIGHT_EXPORT PlaywrightStarter {
 public:
  // Locates and starts the driver on the calling coroutine's executor.
  // (Two overloads rather than a default argument: GCC 12 destroys a
  // braced default argument twice inside a co_await expression.)
  asio::awaitable<Playwright> start();
  asio::awaitable<Playwright> start(StartOptions options);
};

[[nodiscard]] RAVIK_PLAYWRIGHT_EXPORT PlaywrightStarter async_playwright();

// Interrupts every driver connection of this process that is still alive
// (for a host's Ctrl-C). Every call still waiting for the driver fails at
// once with InterruptedError carrying `reason`, and so does every later call,
// except those that close something (BrowserContext.close), which still go
// to the driver so that the caller's cleanup closes the browser in order;
// Playwright::stop() keeps working. The driver runs on.
//
// Call it on the thread that runs the connections' io_context, e.g. from an
// asio::signal_set handler on that loop; connections are not shared across
// threads.
RAVIK_PLAYWRIGHT_EXPORT void interrupt_all(std::string reason);

}  // namespace playwright

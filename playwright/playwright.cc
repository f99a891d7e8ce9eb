/*
 * Playwright is a handle pairing the Chromium browser type with the driver connection, which it
 * forwards the answer limit, stop and object counting to. start launches the located driver on a
 * new connection. It then looks up the Chromium object named in the root object's initializer and
 * throws Error when that object is absent.
 */
#include "playwright/playwright.h"

#include "playwright/internal/browser_type_impl.h"
#include "playwright/internal/connection.h"

namespace playwright {

Playwright::Playwright(std::shared_ptr<detail::Connection> connection, BrowserType chromium_type)
    : chromium(std::move(chromium_type)), connection_(std::move(connection)) {}

void Playwright::set_answer_limit(std::chrono::milliseconds limit) { connection_->set_answer_limit(limit); }

asio::awaitable<void> Playwright::stop() { co_await connection_->stop(); }

std::size_t Playwright::remote_object_count() const { return connection_->object_count(); }

// Forwards to the overload with default StartOptions.
asio::awaitable<Playwright> PlaywrightStarter::start() { return start(StartOptions()); }

asio::awaitable<Playwright> PlaywrightStarter::start(StartOptions options) {
  auto connection = co_await detail::Connection::start(locate_driver(), std::move(options.temp_dir));
  auto chromium = connection->find_as<detail::BrowserTypeImpl>(
      connection->playwright_object()->initializer().value("chromium", nlohmann::json()));
  // A missing or unknown "chromium" entry makes find_as yield null.
  if (!chromium) throw Error("Playwright.start: the driver offers no Chromium");
  co_return Playwright(connection, BrowserType(std::move(chromium)));
}

PlaywrightStarter async_playwright() { return PlaywrightStarter(); }

void interrupt_all(std::string reason) { detail::Connection::interrupt_all(reason); }

}  // namespace playwright

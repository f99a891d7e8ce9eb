/*
 * Hands out a console for the login hand-over: console_or_absent passes a given console through
 * and otherwise supplies one whose every prompt fails at once with ConsoleInputClosedError.
 */
#include "app/internal/absent_console.h"

#include <string>
#include <utility>

namespace ravik::app {
namespace {

using seller_sprite_legacy::scraping::Console;
using seller_sprite_legacy::scraping::ConsoleInputClosedError;

class AbsentConsole : public Console {
 public:
  asio::awaitable<void> prompt_and_wait_for_enter(std::string /*prompt*/) override {
    throw ConsoleInputClosedError();
    // Never reached, but the co_return makes this a coroutine, so the exception comes out when the
    // awaitable is awaited rather than from the call itself.
    co_return;
  }
};

}  // namespace

std::shared_ptr<Console> console_or_absent(std::shared_ptr<Console> console) {
  if (console) return console;
  return std::make_shared<AbsentConsole>();
}

}  // namespace ravik::app

#include "cli/terminal/browser_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "app/browser_cancellation.h"
#include "cli/browser/result_summary.h"
#include "cli/terminal/command_console.h"
#include "cli/terminal/interrupt_watch.h"
#include "cli/terminal/json_output.h"
#include "cli/terminal/progress_indicator.h"
#include "cli/terminal/result_overview.h"
#include "cli/terminal/standard_output.h"
#include "cli/terminal/terminal_size.h"
#include "ravik/run_sync.h"

namespace ravik::cli {
namespace {

// How long an interrupted operation may take to close its browser before
// the command gives up on it and exits anyway.
constexpr std::chrono::seconds kCloseBudget{5};

// The width taken for a terminal that does not tell its own.
constexpr std::size_t kUsualColumns = 80;

// Ends the process when the operation on the loop has not ended within
// kCloseBudget of the first signal of an InterruptWatch. The handlers hold
// the shared state, so a completion already queued when the deadline goes
// finds it intact (and inactive).
class CloseDeadline {
 public:
  CloseDeadline(asio::io_context& loop, const InterruptWatch& watch) : state_(std::make_shared<State>(loop, watch)) {
    state_->notice.async_wait(asio::posix::stream_descriptor::wait_read,
                              [state = state_](const std::error_code& error) {
                                if (error || !state->active) return;
                                state->give_up.expires_after(kCloseBudget);
                                state->give_up.async_wait([state](const std::error_code& timer_error) {
                                  if (!timer_error && state->active) state->watch.exit_now();
                                });
                              });
  }
  ~CloseDeadline() {
    state_->active = false;
    state_->notice.cancel();
    state_->give_up.cancel();
  }
  CloseDeadline(const CloseDeadline&) = delete;
  CloseDeadline& operator=(const CloseDeadline&) = delete;

 private:
  struct State {
    State(asio::io_context& loop, const InterruptWatch& interrupt_watch)
        : notice(loop, ::fcntl(interrupt_watch.notice_fd(), F_DUPFD_CLOEXEC, 0)),
          give_up(loop),
          watch(interrupt_watch) {}
    asio::posix::stream_descriptor notice;
    asio::steady_timer give_up;
    const InterruptWatch& watch;
    bool active = true;
  };
  std::shared_ptr<State> state_;
};

// Who makes the operation's browser calls fail at the first signal.
enum class BrowserCalls {
  failed_here,          // the surroundings
  failed_by_operation,  // the operation, an operation of app/ that watches the token
};

// Awaits `operation` in its surroundings on a private loop; answers the
// signal that came meanwhile, 0 when none did. The operation's failure
// propagates when no signal came.
int run_on_terminal(const std::string& label, bool step_lines, BrowserCalls browser_calls,
                    const std::function<asio::awaitable<void>(const OperationSurroundings& surroundings)>& operation) {
  const InterruptWatch interrupts;
  std::exception_ptr failure;
  try {
    ravik::run_sync([&](asio::io_context& loop) -> asio::awaitable<void> {
      ProgressIndicator indicator(loop, label, std::chrono::seconds(1), step_lines);
      const ConsolePointer console = std::make_shared<CommandConsole>(indicator, interrupts.notice_fd());
      const CloseDeadline deadline(loop, interrupts);
      std::optional<app::BrowserCancellation> cancellation;
      if (browser_calls == BrowserCalls::failed_here) cancellation.emplace(loop.get_executor(), interrupts.token());
      indicator.start();
      const seller_sprite_legacy::scraping::ProgressObserver progress = [&indicator](const ProgressStep& step) {
        indicator.show_step(step);
      };
      const OperationSurroundings surroundings{
          .console = console, .progress = progress, .indicator = indicator, .interrupts = interrupts};
      co_await operation(surroundings);
      indicator.stop();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever the operation made of the interrupt (mostly a failure of the
  // call it was waiting for), the user asked it to stop.
  if (failure && interrupts.signal_number() == 0) std::rethrow_exception(failure);
  return interrupts.signal_number();
}

}  // namespace

Json run_watched(const std::string& label, bool step_lines,
                 const std::function<asio::awaitable<Json>(const OperationSurroundings& surroundings)>& operation) {
  std::optional<Json> result;
  const int signal_number = run_on_terminal(label, step_lines, BrowserCalls::failed_here,
                                            [&](const OperationSurroundings& surroundings) -> asio::awaitable<void> {
                                              Json finished = co_await operation(surroundings);
                                              result.emplace(std::move(finished));
                                            });
  if (signal_number != 0) throw OperationInterrupted(signal_number);
  return std::move(*result);
}

int run_app_operation_on_terminal(const std::string& label, bool step_lines,
                                  const std::function<asio::awaitable<void>(const OperationSurroundings&)>& operation) {
  return run_on_terminal(label, step_lines, BrowserCalls::failed_by_operation, operation);
}

int report_result(const std::string& command, const app::CollectionOutcome& outcome, bool headless, bool as_json) {
  const Json& result = *outcome.result;
  const std::string run_dir = outcome.run.run_dir.string();
  const std::string summary = summarize_result(command, outcome.status, result, run_dir, headless);
  try {
    if (as_json) {
      print_json(result);
    } else {
      const RunPlaces places{.run_dir = outcome.run.run_dir, .result_file = outcome.result_file};
      const std::size_t columns = terminal_columns(STDOUT_FILENO).value_or(kUsualColumns);
      write_standard_output(summary + result_overview(result, places, columns));
    }
  } catch (const StandardOutputError&) {
    if (run_dir.empty()) throw;
    std::throw_with_nested(std::runtime_error(command + " 的结果未能输出，本次运行的文件仍在 " + run_dir));
  }
  if (as_json) std::cerr << summary << std::flush;
  return exit_code_of(outcome.status);
}

}  // namespace ravik::cli

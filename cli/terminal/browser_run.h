// Running one browser operation from the command line: on a private event
// loop with the progress indicator beside it, SIGINT and SIGTERM caught
// meanwhile (InterruptWatch), then the result printed, as JSON or as a
// summary for a terminal, and turned into the exit status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>

#include "app/collection_run.h"
#include "cli/terminal/interrupt_watch.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"

namespace ravik::cli {

// The operation was ended by SIGINT or SIGTERM; its browser was closed, as
// far as that could be done in time. what() is kInterruptedMessage.
class OperationInterrupted : public std::runtime_error {
 public:
  explicit OperationInterrupted(int signal_number)
      : std::runtime_error(std::string(kInterruptedMessage)), signal_number_(signal_number) {}
  // 130 after SIGINT, 143 after SIGTERM.
  int exit_status() const { return interrupted_exit_status(signal_number_); }

 private:
  int signal_number_;
};

// The console that an operation's login hand-over prompts through.
using ConsolePointer = std::shared_ptr<seller_sprite_legacy::scraping::Console>;

class ProgressIndicator;

// What run_watched hands its operation: the console and the progress
// observer for the collector, the progress indicator (to name what the
// operation is at) and the interrupt watch (whether the user asked it to
// stop; its token for an operation of app/).
struct OperationSurroundings {
  ConsolePointer console;
  seller_sprite_legacy::scraping::ProgressObserver progress;  // shows the collector's steps on the indicator
  ProgressIndicator& indicator;
  const InterruptWatch& interrupts;
};

// Awaits `operation` to completion while the progress indicator named
// `label` runs; the surroundings' console is a CommandConsole beside that
// indicator and their progress observer shows the collector's steps on it;
// `step_lines` (--verbose) also writes each step as a line with a
// timestamp on standard error. The operation's failure propagates
// unchanged. SIGINT and SIGTERM are caught meanwhile (InterruptWatch): the
// first makes the operation's browser calls fail and ends a console prompt,
// so that the operation closes its browser and ends, and then throws
// OperationInterrupted; when that takes more than a few seconds, or at a
// second signal, the process exits at once with "已中断" and the same status.
Json run_watched(const std::string& label, bool step_lines,
                 const std::function<asio::awaitable<Json>(const OperationSurroundings& surroundings)>& operation);

// What an operation of app/ came to on the terminal, and the signal that
// asked it to stop meanwhile (0: none).
template <typename Outcome>
struct TerminalRun {
  std::optional<Outcome> outcome;  // absent only after a signal, when the operation failed
  int signal_number = 0;
};

// The surroundings of run_watched for an operation of app/, which turns
// the interrupt watch's token into failing browser calls itself. Answers
// the signal that came meanwhile, 0 when none did. The operation's failure
// propagates unless a signal came.
int run_app_operation_on_terminal(const std::string& label, bool step_lines,
                                  const std::function<asio::awaitable<void>(const OperationSurroundings&)>& operation);

template <typename Outcome>
TerminalRun<Outcome> run_app_operation(
    const std::string& label, bool step_lines,
    const std::function<asio::awaitable<Outcome>(const OperationSurroundings& surroundings)>& operation) {
  TerminalRun<Outcome> run;
  run.signal_number = run_app_operation_on_terminal(
      label, step_lines, [&](const OperationSurroundings& surroundings) -> asio::awaitable<void> {
        Outcome finished = co_await operation(surroundings);
        run.outcome.emplace(std::move(finished));
      });
  return run;
}

// Tells what `command` came to from its finished `outcome` (one with a
// result) and answers its exit status. As JSON (`as_json`, see
// result_as_json), the result goes to standard output and its summary
// (`headless`: the run had no browser window) to standard error; else the
// summary and the result's overview go to standard output, for the person
// at the terminal. When standard output does not take them, throws an error
// that says the run's files are still in its run directory (when there is
// one), with the StandardOutputError as its cause.
int report_result(const std::string& command, const app::CollectionOutcome& outcome, bool headless, bool as_json);

}  // namespace ravik::cli

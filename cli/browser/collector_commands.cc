#include "cli/browser/collector_commands.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/collection_run.h"
#include "cli/browser/account_prompt.h"
#include "cli/browser/browser_flags.h"
#include "cli/browser/trace_commands.h"
#include "cli/terminal/browser_run.h"
#include "cli/terminal/error_report.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/json_output.h"
#include "cli/terminal/terminal_observer.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using app::CollectorOperation;

struct CommandSpec {
  const char* name;
  const char* description;
  unsigned groups;
  CollectorOperation operation;
};

// Reports the run's trace on standard error when the command ends, whether
// it succeeded or failed.
class TraceNotice {
 public:
  explicit TraceNotice(std::optional<fs::path> trace) : trace_(std::move(trace)) {}
  ~TraceNotice() {
    if (trace_) report_trace(*trace_);
  }
  TraceNotice(const TraceNotice&) = delete;
  TraceNotice& operator=(const TraceNotice&) = delete;

 private:
  std::optional<fs::path> trace_;
};

// The collection of `request` with the command's console and progress
// indicator.
asio::awaitable<app::CollectionOutcome> collect_on_terminal(app::CollectionRequest request,
                                                            const OperationSurroundings& surroundings) {
  request.console = surroundings.console;
  TerminalObserver observer(surroundings.indicator);
  co_return co_await app::run_collection(request, observer, surroundings.interrupts.token());
}

int run_browser_command(const CommandSpec& spec, const BrowserFlags& flags) {
  const app::CollectionRequest request{
      .operation = spec.operation,
      .options = flags.options,
      .account = (spec.groups & kAccount) ? resolve_account(flags.ask_account) : std::nullopt,
      .headless = flags.headless,
      .timeout_ms = flags.timeout_ms,
      .run_dir = flags.run_dir.empty() ? std::nullopt : std::optional<fs::path>(flags.run_dir),
      .runs_root = runs_root(flags.runs_root),
      .trace = flags.trace,
      .console = nullptr};
  const TerminalRun<app::CollectionOutcome> run = run_app_operation<app::CollectionOutcome>(
      spec.name, flags.verbose,
      [&request](const OperationSurroundings& surroundings) { return collect_on_terminal(request, surroundings); });
  const TraceNotice trace_notice(run.outcome ? run.outcome->trace : std::nullopt);
  if (run.signal_number != 0) {
    std::cerr << kInterruptedMessage << '\n' << std::flush;
    return interrupted_exit_status(run.signal_number);
  }
  const app::CollectionOutcome& outcome = *run.outcome;
  if (outcome.result) {
    // A result file that could not be saved fails the command, but only
    // after the result is printed: it is not lost either way.
    const int status = report_result(spec.name, outcome, flags.headless, result_as_json(flags.json));
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return status;
  }
  std::cerr << describe_failure(outcome.failure, failure_detail(flags.verbose));
  if (outcome.failure_folder) std::cerr << "页面现场已保存在 " << outcome.failure_folder->string() << '\n';
  std::cerr << std::flush;
  return kExitError;
}

std::vector<CommandSpec> command_specs() {
  return {
      {"login", "打开登录页，在浏览器中登录后回到终端按回车", 0, CollectorOperation::login},
      {"login-status", "查看浏览器配置是否已登录", kRunDir, CollectorOperation::login_status},
      {"collect", "采集关键词搜索的词频与关键词列表", kRunDir | kKeyword | kMarket | kPhraseCount | kTrends | kAccount,
       CollectorOperation::collect},
      {"frequency", "只采集关键词搜索的词频", kRunDir | kKeyword | kMarket | kPhraseCount,
       CollectorOperation::frequency},
      {"keyword-mining", "只采集关键词搜索的关键词列表", kRunDir | kKeyword | kMarket | kTrends,
       CollectorOperation::keyword_mining},
      {"keyword-reverse", "采集 ASIN 的关键词反查数据", kRunDir | kAsin | kMarket | kTrends | kAccount,
       CollectorOperation::keyword_reverse},
      {"archive", "以当前浏览器配置打开并存档一个页面", kRunDir | kUrl, CollectorOperation::archive},
  };
}

}  // namespace

void add_collector_commands(CLI::App& seller_sprite, CommandAction& action) {
  // Only the chosen subcommand's flags are parsed, so all of them share one
  // record; the chosen command's action keeps it alive.
  auto flags = std::make_shared<BrowserFlags>();
  for (const CommandSpec& spec : command_specs()) {
    CLI::App* command = seller_sprite.add_subcommand(spec.name, spec.description);
    add_flags(*command, *flags, spec.groups);
    command->callback([&action, flags, spec, command] {
      // The manual login needs its window whatever config.toml says, and
      // takes nothing else from there.
      if (spec.operation != CollectorOperation::login) apply_config_defaults(*command, *flags, app::read_user_config());
      // The manual login happens in the browser's window: without one there
      // is nobody to log in, and the command would wait for nothing.
      if (spec.operation == CollectorOperation::login && flags->headless) {
        throw CLI::ValidationError(
            "--headless", "login 需要浏览器窗口才能手动登录，不能与 --headless 同用：请去掉 --headless 重新运行");
      }
      action = [flags, spec] { return run_browser_command(spec, *flags); };
    });
  }
}

}  // namespace ravik::cli

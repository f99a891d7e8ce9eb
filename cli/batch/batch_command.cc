#include "cli/batch/batch_command.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/batch_operation.h"
#include "app/batch_results.h"
#include "cli/batch/batch_report.h"
#include "cli/browser/account_prompt.h"
#include "cli/browser/browser_flags.h"
#include "cli/terminal/browser_run.h"
#include "cli/terminal/config_defaults.h"
#include "cli/terminal/error_report.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/json_output.h"
#include "cli/terminal/result_overview.h"
#include "cli/terminal/standard_output.h"
#include "cli/terminal/terminal_observer.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;

constexpr double kDefaultPauseSeconds = 8;
// Items per browser: the driver and Chromium keep every request of a session
// until it closes, so a long batch starts its browser afresh now and then.
constexpr std::size_t kDefaultRestartEvery = 25;

struct BatchFlags {
  BrowserFlags browser;  // window, time-out, run directory, defaults of the items, account
  std::string keywords_file;
  std::string asins_file;
  std::string jobs_file;
  std::string resume;  // a run directory to take up again
  double pause_seconds = kDefaultPauseSeconds;
  std::size_t restart_every = kDefaultRestartEvery;
};

app::NewBatch new_batch(const BatchFlags& flags) {
  app::NewBatch batch{
      .defaults = flags.browser.options,
      .run_dir = flags.browser.run_dir.empty() ? std::nullopt : std::optional<fs::path>(flags.browser.run_dir),
      .runs_root = runs_root(flags.browser.runs_root)};
  if (!flags.keywords_file.empty()) {
    batch.input = app::BatchInputKind::keywords_file;
    batch.input_file = flags.keywords_file;
  } else if (!flags.asins_file.empty()) {
    batch.input = app::BatchInputKind::asins_file;
    batch.input_file = flags.asins_file;
  } else {
    batch.input = app::BatchInputKind::jobs_file;
    batch.input_file = flags.jobs_file;
  }
  return batch;
}

// The batch of the command line set up: a new one (its repeated items told
// on standard error), or the one to resume (the lines of its results passed
// over told there).
app::PreparedBatch prepare_batch(const BatchFlags& flags) {
  NoticeLines notices;
  if (!flags.resume.empty()) return app::resume_batch(flags.resume, notices);
  return app::start_batch(new_batch(flags), notices);
}

// The run of `batch` with the command's console and progress indicator.
asio::awaitable<app::BatchOutcome> run_on_terminal(const app::PreparedBatch& batch, app::BatchSettings settings,
                                                   const OperationSurroundings& surroundings) {
  settings.console = surroundings.console;
  TerminalObserver observer(surroundings.indicator);
  co_return co_await app::run_batch(batch, settings, observer, surroundings.interrupts.token());
}

// Tells the end of the batch in `run_dir`: as JSON (result_as_json) on
// standard output with the table on standard error, else the table and the
// export command of its results on standard output.
void report_batch(const BatchSummary& summary, const fs::path& run_dir, bool json_asked) {
  if (result_as_json(json_asked)) {
    print_json(summary.json);
    std::cerr << summary.text << std::flush;
    return;
  }
  const Json& counts = summary.json.at("counts");
  const bool has_results =
      counts.value(std::string(app::kCompleted), 0) + counts.value(std::string(app::kIncomplete), 0) > 0;
  write_standard_output(summary.text + (has_results ? "  导出表格：" + export_command(run_dir) + '\n' : ""));
}

int run_batch_command(const BatchFlags& flags) {
  app::PreparedBatch batch;
  try {
    batch = prepare_batch(flags);
  } catch (const app::BatchExists& error) {
    std::cerr << "错误：" << error.what() << "；要继续它，请执行 " << resume_command(flags.browser.run_dir) << '\n'
              << std::flush;
    return kExitUsage;
  } catch (const app::BatchInputError& error) {
    std::cerr << "错误：" << error.what() << '\n' << std::flush;
    return kExitUsage;
  }
  if (batch.to_run.empty()) {
    const BatchSummary summary = batch_report(app::batch_as_it_stands(batch));
    report_batch(summary, batch.run_dir, flags.browser.json);
    return summary.exit_status;
  }
  if (!flags.resume.empty()) std::cerr << resume_text(batch) << '\n' << std::flush;
  const app::BatchSettings settings{
      .headless = flags.browser.headless,
      .timeout_ms = flags.browser.timeout_ms,
      .pause = std::chrono::milliseconds(static_cast<long long>(flags.pause_seconds * 1000)),
      .restart_every = flags.restart_every,
      .account = resolve_account(flags.browser.ask_account),
      .console = nullptr};
  std::optional<TerminalRun<app::BatchOutcome>> finished;
  try {
    finished = run_app_operation<app::BatchOutcome>(
        "batch", flags.browser.verbose,
        [&](const OperationSurroundings& surroundings) { return run_on_terminal(batch, settings, surroundings); });
  } catch (...) {
    // The batch could not run (its browser would not start, say): told as
    // any browser command's failure, the driver's report whole only with
    // --verbose.
    std::cerr << describe_failure(std::current_exception(), failure_detail(flags.browser.verbose)) << std::flush;
    return kExitError;
  }
  const TerminalRun<app::BatchOutcome>& run = *finished;
  // Without an outcome the run failed as it was being interrupted: its
  // results tell how far it came.
  const BatchSummary summary = batch_report(run.outcome ? *run.outcome : app::batch_as_it_stands(batch));
  report_batch(summary, batch.run_dir, flags.browser.json);
  if (run.signal_number != 0) {
    std::cerr << kInterruptedMessage << "；已完成的各项已保存，可执行 " << resume_command(batch.run_dir) << " 继续\n"
              << std::flush;
    return interrupted_exit_status(run.signal_number);
  }
  return summary.exit_status;
}

}  // namespace

void add_batch_command(CLI::App& seller_sprite, CommandAction& action) {
  auto flags = std::make_shared<BatchFlags>();
  CLI::App* command = seller_sprite.add_subcommand(
      "batch", "在一个浏览器中依次采集多个关键词或 ASIN，结果逐项追加到运行目录的 results.jsonl，可中断后继续");
  add_flags(*command, flags->browser, kMarket | kPhraseCount | kTrends | kAccount);
  CLI::Option* keywords = command->add_option("--keywords-file", flags->keywords_file,
                                              "关键词文件：每行一个关键词（空行与 # 开头的行跳过）");
  CLI::Option* asins = command->add_option("--asins-file", flags->asins_file, "ASIN 文件：每行一个 ASIN，做关键词反查");
  CLI::Option* jobs = command->add_option(
      "--jobs", flags->jobs_file,
      "任务文件（JSON Lines）：每行一个对象，含 keyword 或 asin，可选 site、period、phrase_count、trend_limit、trend_tabs");
  CLI::Option* resume = command->add_option("--resume", flags->resume, "继续一次中断或受阻的批量运行（其运行目录）");
  CLI::Option* run_dir = command->add_option("--run-dir", flags->browser.run_dir,
                                             "本次批量的输出目录（默认：./runs 下以运行 ID 命名的新目录）");
  command->add_option("--pause", flags->pause_seconds, "两项之间的停顿秒数（上下随机浮动 50%，0 表示不停顿）")
      ->check(seconds_up_to(app::kLongestBatchPauseSeconds))
      ->capture_default_str();
  command
      ->add_option("--restart-every", flags->restart_every,
                   "每采集这么多项后关闭并重新打开浏览器，释放其占用的内存（登录保留在配置中；0 表示从不）")
      ->check(integer_in_range(0, std::numeric_limits<int>::max()))
      ->capture_default_str();
  keywords->excludes(asins, jobs, resume);
  asins->excludes(jobs, resume);
  jobs->excludes(resume);
  run_dir->excludes(resume);
  for (const char* item_default : {"--site", "--period", "--phrase-count", "--trend-limit", "--trend-tabs"}) {
    command->get_option(item_default)->excludes(resume);
  }
  command->callback([&action, flags, command] {
    if (command->count("--keywords-file") + command->count("--asins-file") + command->count("--jobs") +
            command->count("--resume") ==
        0) {
      throw CLI::ValidationError("须给出 --keywords-file、--asins-file、--jobs 或 --resume 之一");
    }
    const app::ConfigDefaults defaults = app::read_user_config();
    apply_config_defaults(*command, flags->browser, defaults);
    take_config_default(*command, "--pause", defaults.pause_seconds, flags->pause_seconds);
    action = [flags] { return run_batch_command(*flags); };
  });
}

}  // namespace ravik::cli

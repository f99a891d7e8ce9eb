/*
 * Adds the `seller-sprite doctor` command. The parsed flags live in a shared DoctorFlags that both
 * the parse callback and the stored action hold. Once doctor's flags are parsed, the callback
 * fills in configuration defaults and stores an action for later. That action runs
 * app::run_doctor: phase messages go to stderr, and the site checks run under run_watched. It then
 * prints the table, prints JSON when requested, and maps the report's status to an exit code.
 */
#include "cli/doctor/doctor_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/doctor_run.h"
#include "cli/browser/browser_flags.h"
#include "cli/doctor/doctor_table.h"
#include "cli/terminal/browser_run.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/json_output.h"
#include "ravik/shared/console.h"

namespace ravik::cli {
namespace {

struct DoctorFlags {
  BrowserFlags browser;  // --headless, --timeout-ms, --verbose
  std::string keyword = "yoga mat";
  bool no_search = false;
};

// The final return covers any value outside the three listed phases.
const char* phase_markup(app::DoctorPhase phase) {
  switch (phase) {
    case app::DoctorPhase::environment: return "[dim]正在检查运行环境……[/]";
    case app::DoctorPhase::configuration: return "[dim]正在检查配置……[/]";
    case app::DoctorPhase::site: return "[dim]正在检查卖家精灵站点……[/]";
  }
  return "";
}

int run_doctor(const DoctorFlags& flags) {
  const shared::Console console(stderr);
  const app::DoctorObserver observer{
      .phase_started = [&console](app::DoctorPhase phase) { console.print(phase_markup(phase)); }};
  // The site checks beside the progress line, and ended in order by Ctrl-C.
  const app::SiteLoopRunner beside_progress_line = [&flags](const app::SiteCheckOperation& operation) {
    run_watched("doctor", flags.browser.verbose,
                [&operation](const OperationSurroundings& surroundings) -> asio::awaitable<Json> {
                  // The coroutine yields an empty JSON object. The checks' results come back
                  // through the report that app::run_doctor returns.
                  asio::awaitable<void> site_checks = operation(surroundings.console, surroundings.progress);
                  co_await std::move(site_checks);
                  co_return Json::object();
                });
  };
  app::DoctorReport report;
  try {
    report =
        app::run_doctor({.search_keyword = flags.no_search ? std::nullopt : std::optional<std::string>(flags.keyword),
                         .headless = flags.browser.headless,
                         .timeout_ms = flags.browser.timeout_ms},
                        observer, nullptr, beside_progress_line);
  } catch (const OperationInterrupted& interrupted) {
    // On an interruption the message is printed and the interruption's own status is returned; no
    // table is shown.
    std::cerr << interrupted.what() << '\n' << std::flush;
    return interrupted.exit_status();
  }

  console.print();
  for (const std::string& row : table_markup(report.lines)) console.print(row);
  // On a terminal the table is the summary.
  if (result_as_json(flags.browser.json)) print_json(app::report_json(report.lines));
  // Any status other than completed exits with kExitError.
  return report.status == app::OutcomeStatus::completed ? kExitCompleted : kExitError;
}

}  // namespace

void add_doctor_command(CLI::App& seller_sprite, CommandAction& action) {
  // CLI11 binds the options to fields of *flags, and the callback and the action copy this
  // pointer, so the fields outlive this function and the later run.
  auto flags = std::make_shared<DoctorFlags>();
  CLI::App* doctor =
      seller_sprite.add_subcommand("doctor", "检查运行环境、配置、站点登录与页面元素，找出采集失败的原因");
  add_flags(*doctor, flags->browser, 0);
  doctor->add_option("--keyword", flags->keyword, "检查结果行与趋势抽屉时查询的关键词")
      ->check(keyword_text())
      ->capture_default_str();
  doctor->add_flag("--no-search", flags->no_search, "不执行查询（结果行与趋势抽屉不检查）");
  // Configuration defaults are applied only after parsing, so that values given on the command
  // line take precedence over the file.
  doctor->callback([&action, flags, doctor] {
    apply_config_defaults(*doctor, flags->browser, app::read_user_config());
    action = [flags] { return run_doctor(*flags); };
  });
}

}  // namespace ravik::cli

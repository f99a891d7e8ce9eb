/*
 * Registers the `doctor` subcommand and runs its three groups of checks in a fixed order:
 * environment, then configuration, then site. The environment and configuration reports each
 * return check lines plus a flag (browser_starts, profile_free), and run_doctor passes those flags
 * into SiteCheckArgs, so the site checks depend on the earlier two having run first. All lines are
 * collected into one vector. That vector is printed as a markup table on standard error and as
 * JSON on standard output, and whether it passes decides the exit code. The flags live in a
 * shared_ptr held by both the option bindings and the deferred action.
 */
#include "cli/doctor_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/browser_flags.h"
#include "cli/browser_run.h"
#include "cli/doctor_configuration.h"
#include "cli/doctor_environment.h"
#include "cli/doctor_report.h"
#include "cli/doctor_site.h"
#include "cli/exit_codes.h"
#include "cli/flag_checks.h"
#include "cli/json_output.h"
#include "ravik/shared/console.h"

namespace ravik::cli {
namespace {

using seller_sprite_legacy::scraping::ScraperSettings;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

// Option values bound by add_doctor_command; the keyword default is shown in help through
// capture_default_str.
struct DoctorFlags {
  BrowserFlags browser;  // --headless, --timeout-ms, --verbose
  std::string keyword = "yoga mat";
  bool no_search = false;
};

// Moves each line of `more` onto the end of `lines`, so the report keeps group order: environment
// lines, then configuration lines, then site lines.
void append(std::vector<CheckLine>& lines, std::vector<CheckLine> more) {
  for (CheckLine& line : more) lines.push_back(std::move(line));
}

// Returns kExitCompleted when passes accepts the lines and kExitError otherwise. If check_site is
// stopped by a signal, it returns the interruption's own status and prints neither the table nor
// the JSON.
int run_doctor(const DoctorFlags& flags) {
  const shared::Console console(stderr);
  std::optional<SellerSpriteScraper> scraper;
  try {
    // A scraper that cannot be built is not fatal: the configuration checks receive nullptr and
    // config_dir_known becomes false, so the run still produces a report.
    scraper.emplace(ScraperSettings{});  // only where its files are, for the configuration checks
  } catch (const std::exception&) {
    // CONFIG_DIR is unknown: its check says why.
  }

  std::vector<CheckLine> lines;
  console.print("[dim]正在检查运行环境……[/]");
  EnvironmentReport environment = check_environment();
  append(lines, std::move(environment.lines));
  console.print("[dim]正在检查配置……[/]");
  ConfigurationReport configuration = check_configuration(scraper ? &*scraper : nullptr);
  append(lines, std::move(configuration.lines));
  console.print("[dim]正在检查卖家精灵站点……[/]");
  // The site checks read what the earlier reports found; with --no-search the keyword is left
  // absent, so result rows and the trend drawer are not checked.
  const SiteCheckArgs site_args{
      .config_dir_known = scraper.has_value(),
      .browser_starts = environment.browser_starts,
      .profile_free = configuration.profile_free,
      .search_keyword = flags.no_search ? std::nullopt : std::optional<std::string>(flags.keyword),
      .headless = flags.browser.headless,
      .timeout_ms = flags.browser.timeout_ms,
      .step_lines = flags.browser.verbose};
  try {
    append(lines, check_site(site_args));
  } catch (const OperationInterrupted& interrupted) {
    std::cerr << interrupted.what() << '\n' << std::flush;
    return interrupted.exit_status();
  }

  // Table and JSON are written only after every check has returned, so an interrupted run leaves
  // standard output empty.
  console.print();
  for (const std::string& row : table_markup(lines)) console.print(row);
  print_json(report_json(lines));
  return passes(lines) ? kExitCompleted : kExitError;
}

}  // namespace

void add_doctor_command(CLI::App& seller_sprite, CommandAction& action) {
  auto flags = std::make_shared<DoctorFlags>();
  CLI::App* doctor = seller_sprite.add_subcommand(
      "doctor", "检查运行环境、配置、站点登录与页面元素，找出采集失败的原因");
  add_flags(*doctor, flags->browser, 0);
  doctor->add_option("--keyword", flags->keyword, "检查结果行与趋势抽屉时查询的关键词")
      ->check(keyword_text())
      ->capture_default_str();
  doctor->add_flag("--no-search", flags->no_search, "不执行查询（结果行与趋势抽屉不检查）");
  // Only stores the action; the checks run later, when the caller invokes it after CLI11 has
  // parsed and validated every option into *flags.
  doctor->callback([&action, flags] { action = [flags] { return run_doctor(*flags); }; });
}

}  // namespace ravik::cli

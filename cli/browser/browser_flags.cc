/*
 * Declares the flags that browser commands share on a CLI11 command and binds each one to a field
 * of BrowserFlags or its collect options. The bits of `groups` choose which sets of flags a
 * command gets. After parsing, apply_config_defaults passes each configured default, with the name
 * of its flag, to take_config_default, and takes the runs root from the configuration. runs_root
 * then resolves that root, falling back to a folder under the working directory.
 */
#include "cli/browser/browser_flags.h"

#include <limits>

#include "cli/terminal/config_defaults.h"
#include "cli/terminal/flag_checks.h"

namespace ravik::cli {
namespace {

using ravik::seller_sprite_legacy::domain::SellerSpriteCollectOptions;

// The upper bound for integer options that have no limit of their own: the largest value their int
// fields can hold.
constexpr int kLargestInt = std::numeric_limits<int>::max();

}  // namespace

// Every command gets the first four flags. For example, groups kRunDir | kKeyword also adds
// --run-dir, --trace and --keyword.
void add_flags(CLI::App& command, BrowserFlags& flags, unsigned groups) {
  command.add_flag("--headless", flags.headless, "不显示浏览器窗口");
  command.add_option("--timeout-ms", flags.timeout_ms, "页面导航超时（毫秒）")
      ->check(integer_in_range(1, kLargestInt))
      ->capture_default_str();
  command.add_flag("--verbose", flags.verbose, "在标准错误上逐行打印每一步及其时间（便于日志与问题报告）");
  command.add_flag("--json", flags.json,
                   "在终端上也输出 JSON 结果（默认在终端上显示摘要；输出到管道或文件时总是 JSON）");
  if (groups & kRunDir) {
    command.add_option("--run-dir", flags.run_dir, "本次运行的输出目录（默认：./runs 下以运行 ID 命名的新目录）");
    command.add_flag("--trace", flags.trace,
                     "把整个操作记录为 Playwright 追踪，保存为运行目录下的 trace.zip（用 ravik trace show 查看）");
  }
  SellerSpriteCollectOptions& options = flags.options;
  if (groups & kKeyword) {
    // Marked required, so parsing fails without it on any command that has this group.
    command.add_option("--keyword", options.keyword, "要搜索的关键词")->required()->check(keyword_text());
  }
  if (groups & kAsin) {
    command.add_option("--asin", options.asin, "要反查的 ASIN 或商品链接")->required()->transform(asin_text());
  }
  if (groups & kMarket) {
    command.add_option("--site", options.site, "站点代码")->transform(site_code())->capture_default_str();
    command.add_option("--period", options.period, "时间范围代码")->transform(period_code())->capture_default_str();
  }
  if (groups & kPhraseCount) {
    command.add_option("--phrase-count", options.frequency_phrase_count, "词频视图的词组长度")
        ->check(integer_in_range(1, kLargestInt))
        ->capture_default_str();
  }
  if (groups & kTrends) {
    // Zero is allowed and means that no trend detail is opened.
    command.add_option("--trend-limit", options.trend_limit, "打开趋势详情的结果行数（0 表示不打开）")
        ->check(integer_in_range(0, kLargestInt))
        ->capture_default_str();
    command
        .add_option("--trend-tabs", options.trend_tabs, "趋势标签：all，或以逗号分隔的 search,google,aba,ppc,market")
        ->check(trend_tab_list())
        ->capture_default_str();
  }
  if (groups & kUrl) command.add_option("--url", options.url, "要存档的页面地址")->required()->check(web_address());
  if (groups & kAccount) {
    command.add_flag("--ask-account", flags.ask_account,
                     "在终端询问用于自动登录的账号密码（否则取自环境变量 "
                     "RAVIK_SELLERSPRITE_USERNAME / RAVIK_SELLERSPRITE_PASSWORD）");
  }
}

void apply_config_defaults(const CLI::App& command, BrowserFlags& flags, const app::ConfigDefaults& defaults) {
  take_config_default(command, "--headless", defaults.headless, flags.headless);
  take_config_default(command, "--site", defaults.site, flags.options.site);
  take_config_default(command, "--period", defaults.period, flags.options.period);
  take_config_default(command, "--trend-limit", defaults.trend_limit, flags.options.trend_limit);
  take_config_default(command, "--trend-tabs", defaults.trend_tabs, flags.options.trend_tabs);
  // Copied whatever the flags say, since no flag sets the runs root; runs_root below supplies the
  // fallback.
  flags.runs_root = defaults.runs_dir;
}

// When nothing is configured, answers "runs" under the current directory as it is at the time of
// the call.
std::filesystem::path runs_root(const std::optional<std::filesystem::path>& configured) {
  return configured.value_or(std::filesystem::current_path() / "runs");
}

}  // namespace ravik::cli

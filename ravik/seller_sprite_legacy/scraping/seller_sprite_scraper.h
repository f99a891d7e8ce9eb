// SellerSpriteScraper: the SellerSprite keyword-research collector. Drives a
// real Chromium through the site's own pages (login, search forms, trend
// drawers) and captures the JSON of the site's background calls into the run
// directory that the host assigns.
//
// Every public operation opens its own browser on the persistent profile
// under CONFIG_DIR, runs one flow on one page, closes the browser and answers
// one result dictionary. The synchronous operations run their `_async` twin
// on a private event loop; never call them from code already on a loop.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "ravik/export/scraper_export.h"
#include "ravik/json.h"
#include "ravik/required.h"
#include "ravik/seller_sprite_legacy/domain/models.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"

namespace ravik::seller_sprite_legacy::scraping {

using domain::SellerSpriteCollectOptions;

// One entry of a code-to-label table: a marketplace, period or trend tab
// code and the label the site's page shows for it.
struct LabelEntry {
  std::string_view key;
  std::string_view label;
};

// Constructor settings of SellerSpriteScraper.
struct ScraperSettings {
  bool headless = false;                         // false shows a browser window
  std::optional<int> timeout_ms = std::nullopt;  // navigation time-out; DEFAULT_TIMEOUT_MS when absent
  std::shared_ptr<Console> console = nullptr;    // the login hand-over's console; the terminal when absent
  bool failure_archive = false;                  // a failed flow keeps its page under run_dir/failure (archive_failure)
  // Where each operation's Playwright trace is saved (replacing the last);
  // absent: no trace is recorded.
  std::optional<std::filesystem::path> trace_path = std::nullopt;
  ProgressObserver progress = nullptr;  // hears each step of every operation; absent: nothing is reported
};

// Arguments of the public operations that may log in with an account.
struct CollectArgs {
  Required<SellerSpriteCollectOptions> options;
  Required<std::string> run_id;  // accepted, not used
  Required<std::filesystem::path> run_dir;
  std::optional<Json> account = std::nullopt;  // {"username", "password"}; absent or null: no automatic login
};

// Arguments of the public operations without an account.
struct RunArgs {
  Required<SellerSpriteCollectOptions> options;
  Required<std::string> run_id;  // accepted, not used
  Required<std::filesystem::path> run_dir;
};

/// 基于 Playwright 的卖家精灵采集器。
///
/// Drives the SellerSprite site in Chromium through Playwright; see the file
/// comment for how operations use the browser.
class RAVIK_SCRAPER_EXPORT SellerSpriteScraper {
 public:
  // ---- Constants ---------------------------------------------------------
  // Page addresses on the SellerSprite web origin (sellersprite_origin()),
  // computed on first use.
  static const std::string& KEYWORD_MINING_URL();   // <origin>/v3/keyword-miner
  static const std::string& KEYWORD_REVERSE_URL();  // <origin>/v3/keyword-reverse
  static const std::string& LOGIN_URL();            // <origin>/w/user/login?callback=/v3/keyword-miner

  static constexpr int DEFAULT_TIMEOUT_MS = 120000;
  static constexpr int DEFAULT_WAIT_MS = 3000;

  static constexpr std::array<LabelEntry, 13> SITE_LABELS{{
      {"us", "美国站"},
      {"jp", "日本站"},
      {"uk", "英国站"},
      {"de", "德国站"},
      {"fr", "法国站"},
      {"it", "意大利站"},
      {"es", "西班牙站"},
      {"ca", "加拿大站"},
      {"mx", "墨西哥站"},
      {"in", "印度站"},
      {"br", "巴西站"},
      {"au", "澳洲站"},
      {"ae", "阿联酋"},
  }};
  static constexpr std::array<LabelEntry, 1> PERIOD_LABELS{{{"30d", "最近30天"}}};
  static constexpr std::array<LabelEntry, 5> TREND_TABS{{
      {"search", "搜索趋势"},
      {"google", "Google Trends"},
      {"aba", "ABA集中度"},
      {"ppc", "PPC竞价"},
      {"market", "市场分析"},
  }};
  static constexpr std::string_view TREND_ARCHIVE_SELECTOR = "#search-anlysis-drawer-echarts-trends";

  // ---- Settings, fixed by the constructor ---------------------------------
  const bool headless;
  const int timeout_ms;
  const std::filesystem::path profile_dir;  // CONFIG_DIR/seller_sprite/browser_profile
  const std::shared_ptr<Console> console;   // every login hand-over prompts through it
  const bool failure_archive;
  const std::optional<std::filesystem::path> trace_path;
  const ProgressObserver progress;

  // Computes the settings; creates no directory and starts nothing.
  explicit SellerSpriteScraper(ScraperSettings settings = {});

  // ---- Public operations: synchronous twins ------------------------------
  [[nodiscard]] Json collect(CollectArgs args) const;
  [[nodiscard]] Json collect_frequency(RunArgs args) const;
  [[nodiscard]] Json collect_keyword_mining(RunArgs args) const;
  [[nodiscard]] Json collect_keyword_reverse(CollectArgs args) const;
  [[nodiscard]] Json archive_url(RunArgs args) const;
  [[nodiscard]] Json login() const;
  [[nodiscard]] Json login_status(RunArgs args) const;

  // ---- Public operations ---------------------------------------------------
  // Keyword-mining data of a search: "frequency" and "keyword_mining".
  asio::awaitable<Json> collect_async(CollectArgs args) const;
  asio::awaitable<Json> collect_frequency_async(RunArgs args) const;
  asio::awaitable<Json> collect_keyword_mining_async(RunArgs args) const;
  // Keyword-reverse data of an ASIN.
  asio::awaitable<Json> collect_keyword_reverse_async(CollectArgs args) const;
  // Archives the page at options.url as the profile sees it.
  asio::awaitable<Json> archive_url_async(RunArgs args) const;
  // Opens the login page and waits for the user to log in and press Enter.
  asio::awaitable<Json> login_async() const;
  // Archives the keyword-mining page and reports login and captcha state.
  asio::awaitable<Json> login_status_async(RunArgs args) const;
};

}  // namespace ravik::seller_sprite_legacy::scraping

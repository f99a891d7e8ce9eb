// SellerSpriteScraperSteps: the steps that the collector's public operations
// and flows are made of (opening a page context, filling the search forms,
// logging in, waiting for payloads, walking the trend drawers), given the
// settings of one SellerSpriteScraper. The public operations, the browser
// session, the selector check and the flows all run their steps through it.
// Not exported from the library; its tests and benchmarks reach it through
// the library's objects.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "playwright/locator.h"
#include "playwright/page.h"
#include "playwright/response.h"
#include "ravik/json.h"
#include "ravik/required.h"
#include "ravik/seller_sprite_legacy/domain/models.h"
#include "ravik/seller_sprite_legacy/scraping/api_recorder.h"
#include "ravik/seller_sprite_legacy/scraping/browser_session.h"
#include "ravik/seller_sprite_legacy/scraping/captcha.h"
#include "ravik/seller_sprite_legacy/scraping/page_context.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::seller_sprite_legacy::scraping {

// Arguments of the one-section flow.
struct CollectSectionArgs {
  Required<SellerSpriteCollectOptions> options;
  Required<std::filesystem::path> run_dir;
  Required<std::string> section;
  Required<std::string> response_url_keyword;
};

// Arguments of the trend details flow.
struct TrendDetailsArgs {
  Required<SellerSpriteCollectOptions> options;
  Required<std::filesystem::path> run_dir;
  std::optional<std::vector<std::string>> keywords = std::nullopt;
};

class SellerSpriteScraperSteps {
 public:
  // Steps with the settings of `owner`, which must outlive them.
  explicit SellerSpriteScraperSteps(const SellerSpriteScraper& owner);

  const SellerSpriteScraper& scraper;  // the settings every step reads
  const SellerSpriteCaptchaDetector captcha_detector;

  // Section collection.
  asio::awaitable<Json> _collect_section(CollectSectionArgs args) const;
  asio::awaitable<Json> _collect_section_with_page(playwright::Page page, CollectSectionArgs args) const;
  asio::awaitable<Json> _collect_all_sections_with_page(playwright::Page page, PageCollectArgs args) const;
  // Keyword reverse collection.
  asio::awaitable<Json> _collect_keyword_reverse_with_page(playwright::Page page, PageCollectArgs args) const;

  // Search forms and dropdowns.
  asio::awaitable<void> _fill_keyword_form(playwright::Page page, SellerSpriteCollectOptions options) const;
  asio::awaitable<void> _fill_keyword_reverse_form(playwright::Page page, SellerSpriteCollectOptions options) const;
  asio::awaitable<void> _select_site(playwright::Page page, std::string site) const;
  asio::awaitable<void> _select_period(playwright::Page page, std::string period) const;
  asio::awaitable<void> _select_element_dropdown(playwright::Page page, std::string trigger_selector,
                                                 std::string target_label) const;
  asio::awaitable<void> _set_frequency_phrase_count(playwright::Page page, int phrase_count) const;

  // Trend details.
  asio::awaitable<Json> _collect_trend_details(playwright::Page page, TrendDetailsArgs args) const;
  [[nodiscard]] static std::vector<std::string> _keywords_from_payload(const Json& payload);
  [[nodiscard]] static std::vector<LabelEntry> _selected_trend_tabs(std::string_view trend_tabs);

  // Appends {"url", "status", "payload"} to the JSON list `responses` when
  // `response` comes from the SellerSprite domain and its body is JSON;
  // swallows every body failure. Throws std::invalid_argument when
  // `responses` is not a list.
  asio::awaitable<void> _capture_sellersprite_json(playwright::Response response,
                                                   std::shared_ptr<Json> responses) const;

  asio::awaitable<std::string> _keyword_from_trend_icon(playwright::Locator icon, int index) const;
  [[nodiscard]] static std::string _slug(std::string_view value);

  // Login.
  // Logs in with `account` (a JSON object) on the login page; asks the user on
  // the console when a captcha or a second confirmation is still in the way
  // and the browser shows a window (headless: goes on without asking). With
  // a trace recorded, everything from filling the form on is left out of it
  // and the page is left blank (about:blank) before the recording resumes;
  // a failure leaves the recording paused and the page as it is. Answers
  // why the site refused the account, as the login page says it (such as
  // "账号或密码错误"), or "" when the page says nothing of the kind.
  asio::awaitable<std::string> _login_with_account(playwright::Page page, Json account) const;
  asio::awaitable<void> _fill_login_form(playwright::Page page, Json account) const;
  // The login form's visible error message on `page`, trimmed; "" when none
  // shows within 1000 ms.
  asio::awaitable<std::string> _login_refusal(playwright::Page page) const;
  // True when a user is logged in on `page`.
  asio::awaitable<bool> _detect_logged_in(playwright::Page page) const;
  // True when the first element showing `text` is visible within 1000 ms.
  asio::awaitable<bool> _has_visible_text(playwright::Page page, std::string text) const;

  // Waits until every section of `sections` has a non-empty payload in
  // `recorder`, or the budget (`wait_ms`; absent or 0: DEFAULT_WAIT_MS)
  // is spent, checking every 0.2 s without blocking the event loop.
  asio::awaitable<void> _wait_for_payloads(const SellerSpriteApiRecorder& recorder, std::vector<std::string> sections,
                                           std::optional<int> wait_ms = std::nullopt) const;

  // Hands `step` to the progress observer, if there is one; drops what it throws.
  void _report_progress(const ProgressStep& step) const noexcept;

  // Page context.
  // Playwright's entry point; throws SellerSpriteDependencyError (the lookup
  // failure nested) when node or playwright-core cannot be found.
  static PlaywrightEntry _load_playwright();
  // A page context bound to the collector; starts nothing. Throws
  // SellerSpriteConfigError for a refused RAVIK_SELLERSPRITE_ORIGIN, then
  // what _load_playwright throws.
  PageContext _browser_page() const;
  // Opens a page context, runs `flow` on its page and closes it again, also
  // when the flow failed; the flow's result or failure is passed on unchanged.
  // With failure_archive on and a `run_dir`, a failed flow's page is first
  // kept under run_dir/failure.
  asio::awaitable<Json> _run_in_page_context(std::function<asio::awaitable<Json>(playwright::Page)> flow,
                                             std::optional<std::filesystem::path> run_dir = std::nullopt) const;
};

}  // namespace ravik::seller_sprite_legacy::scraping

/*
 * Implements the doctor's browser check: one page context is opened through the collector's steps,
 * the keyword-mining page is loaded and left DEFAULT_WAIT_MS to settle, the login is tested, and
 * only a logged-in profile has its selectors checked; the flow's findings leave through the
 * captured visit, not its Json result.
 */
#include "ravik/seller_sprite_legacy/scraping/keyword_page_visit.h"

#include <chrono>
#include <string>
#include <utility>

#include "ravik/seller_sprite_legacy/scraping/internal/navigation.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"

namespace ravik::seller_sprite_legacy::scraping {

asio::awaitable<KeywordPageVisit> visit_keyword_page(const SellerSpriteScraper& scraper, SelectorCheckArgs args) {
  KeywordPageVisit visit;
  const SellerSpriteScraperSteps steps(scraper);
  // The lambda holds visit, steps and args by reference, so the awaitable must be awaited before
  // they leave scope; its empty object is dropped.
  asio::awaitable<Json> visiting = steps._run_in_page_context([&](playwright::Page page) -> asio::awaitable<Json> {
    const std::string& url = SellerSpriteScraper::KEYWORD_MINING_URL();
    steps._report_progress({.stage = ProgressStage::opening_page, .detail = url});
    co_await page.goto_(url, document_loaded(scraper.timeout_ms));
    co_await page.wait_for_timeout(std::chrono::milliseconds(SellerSpriteScraper::DEFAULT_WAIT_MS));
    steps._report_progress({.stage = ProgressStage::checking_login});
    visit.logged_in = co_await steps._detect_logged_in(page);
    if (visit.logged_in) visit.findings = co_await check_page_selectors(scraper, page, std::move(args));
    co_return Json::object();
  });
  co_await std::move(visiting);
  co_return visit;
}

}  // namespace ravik::seller_sprite_legacy::scraping

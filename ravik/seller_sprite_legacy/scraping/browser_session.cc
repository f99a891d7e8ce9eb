#include "ravik/seller_sprite_legacy/scraping/browser_session.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "ravik/seller_sprite_legacy/scraping/internal/failure_archive.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

// The longest the check that the browser answers may take.
constexpr std::chrono::milliseconds kAnswerCheckLimit{10000};

// A collection flow of the collector's steps that runs on an open page.
using CollectionStep = asio::awaitable<Json> (SellerSpriteScraperSteps::*)(playwright::Page, PageCollectArgs) const;

// `collection` of the collector's steps with `args` through session.run(),
// args.run_dir as its run directory.
asio::awaitable<Json> run_collection(BrowserSession& session, CollectionStep collection, PageCollectArgs args) {
  std::optional<std::filesystem::path> run_dir(args.run_dir.get());
  PageFlow flow = [steps = SellerSpriteScraperSteps(session.scraper()), collection,
                   args = std::move(args)](playwright::Page page) { return (steps.*collection)(page, args); };
  co_return co_await session.run(std::move(flow), std::move(run_dir));
}

}  // namespace

BrowserSession::BrowserSession(const SellerSpriteScraper& scraper) : scraper_(scraper) {}

asio::awaitable<void> BrowserSession::open() {
  if (is_open()) throw std::logic_error("BrowserSession::open: the session is open already");
  const SellerSpriteScraperSteps steps(scraper_);
  steps._report_progress({.stage = ProgressStage::starting_browser});
  context_.emplace(steps._browser_page());
  page_used_ = false;
  try {
    page_.emplace(co_await context_->enter());
  } catch (...) {
    context_.reset();  // enter() released what it had started
    throw;
  }
}

playwright::Page BrowserSession::page() const {
  if (!page_) throw std::logic_error("BrowserSession::page: the session is closed");
  return *page_;
}

asio::awaitable<void> BrowserSession::replace_page() {
  playwright::Page used = page();
  page_.emplace(co_await context_->context->new_page());
  context_->page = page_;
  page_used_ = false;
  co_await used.close();
}

asio::awaitable<Json> BrowserSession::run(std::function<asio::awaitable<Json>(playwright::Page)> flow,
                                          std::optional<std::filesystem::path> run_dir) {
  if (page_used_) co_await replace_page();
  const playwright::Page open_page = page();
  page_used_ = true;
  const std::optional<std::filesystem::path> failure_dir = scraper_.failure_archive ? std::move(run_dir) : std::nullopt;
  co_return co_await run_archiving_failure(open_page, flow, failure_dir, driver_failure_context(scraper_));
}

asio::awaitable<Json> BrowserSession::collect_all_sections(PageCollectArgs args) {
  co_return co_await run_collection(*this, &SellerSpriteScraperSteps::_collect_all_sections_with_page, std::move(args));
}

asio::awaitable<Json> BrowserSession::collect_keyword_reverse(PageCollectArgs args) {
  co_return co_await run_collection(*this, &SellerSpriteScraperSteps::_collect_keyword_reverse_with_page,
                                    std::move(args));
}

asio::awaitable<bool> BrowserSession::answers() {
  if (!page_) co_return false;
  try {
    // A page still waiting for a site that stopped answering would hold any
    // query until its document came: it is taken to an empty document first,
    // which only a browser that still works shows at once.
    const auto limit = std::min(std::chrono::milliseconds(scraper_.timeout_ms), kAnswerCheckLimit);
    const playwright::GotoOptions blank{.wait_until = "load", .timeout = limit};
    co_await page_->goto_("about:blank", blank);
    co_await page_->locator("html").count();
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

std::size_t BrowserSession::remote_object_count() const {
  return context_ && context_->playwright ? context_->playwright->remote_object_count() : 0;
}

asio::awaitable<void> BrowserSession::close() {
  if (!context_) co_return;
  const SellerSpriteScraperSteps steps(scraper_);
  steps._report_progress({.stage = ProgressStage::closing_browser});
  page_.reset();
  std::optional<PageContext> closing = std::exchange(context_, std::nullopt);
  co_await closing->exit();
}

}  // namespace ravik::seller_sprite_legacy::scraping

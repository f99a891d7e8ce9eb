// The browser page context and the collector's steps that obtain and run it.
#include "ravik/seller_sprite_legacy/scraping/page_context.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include <sys/stat.h>

#include "playwright/run_then.h"
#include "ravik/seller_sprite_legacy/domain/exceptions.h"
#include "ravik/seller_sprite_legacy/scraping/internal/browser_temp_dir.h"
#include "ravik/seller_sprite_legacy/scraping/internal/failure_archive.h"
#include "ravik/seller_sprite_legacy/scraping/internal/profile_preferences.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/web_origin.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

constexpr const char* kMissingPlaywrightMessage =
    "缺少 playwright 依赖，请安装 `pip install ravik` 并执行 `python -m playwright install chromium --no-shell`";

// Creates `dir` with its missing parents; `dir` itself is made owner-only
// (0700) because it holds the site's session cookies. An existing directory
// is used as it is.
void create_profile_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir.parent_path());
  if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && std::filesystem::is_directory(dir))) {
    throw std::filesystem::filesystem_error("无法创建浏览器配置目录", dir,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace

playwright::LaunchPersistentContextOptions browser_launch_options(const SellerSpriteScraper& outer) {
  return playwright::LaunchPersistentContextOptions{
      .user_data_dir = outer.profile_dir.native(),
      .headless = outer.headless,
      .channel = "chromium",
      .viewport = playwright::ViewportSize{.width = 1440, .height = 900},
      .locale = "zh-CN",
  };
}

PageContext::PageContext(const SellerSpriteScraper& scraper, PlaywrightEntry entry) : outer(&scraper), entry_(entry) {}

asio::awaitable<playwright::Page> PageContext::enter() {
  std::exception_ptr failure;
  try {
    co_return co_await start_and_open_page();
  } catch (...) {
    failure = std::current_exception();
  }
  std::rethrow_exception(in_collector_words(failure, driver_failure_context(*outer)));
}

asio::awaitable<playwright::Page> PageContext::start_and_open_page() {
  temp_dir_ = std::make_shared<BrowserTempDir>(BrowserTempDir::default_root());
  const playwright::StartOptions start_options{.temp_dir = temp_dir_->path()};
  playwright::Playwright started = co_await entry_().start(start_options);
  playwright.emplace(std::move(started));
  // No call waits for the browser longer than a navigation may take.
  playwright->set_answer_limit(std::chrono::milliseconds(outer->timeout_ms));
  // Whatever was started is released again; the enter failure is the one
  // that counts.
  co_return co_await playwright::undo_on_failure([this] { return open_page(); }, [this] { return exit(); });
}

asio::awaitable<playwright::Page> PageContext::open_page() {
  create_profile_dir(outer->profile_dir);
  turn_off_browser_offers(outer->profile_dir);
  const playwright::LaunchPersistentContextOptions launch = browser_launch_options(*outer);
  context.emplace(co_await playwright->chromium.launch_persistent_context(launch));
  if (outer->trace_path) {
    const playwright::TracingStartOptions tracing{.screenshots = true, .snapshots = true};
    co_await context->tracing().start(tracing);
  }
  std::vector<playwright::Page> open_pages = context->pages();
  if (open_pages.empty()) {
    page.emplace(co_await context->new_page());
  } else {
    page.emplace(open_pages.front());
  }
  co_return *page;
}

asio::awaitable<void> PageContext::exit() {
  co_await playwright::run_then([this] { return close_context(); }, [this] { return stop_driver(); });
}

asio::awaitable<void> PageContext::close_context() {
  if (!context) co_return;
  co_await save_trace();
  co_await context->close();
}

asio::awaitable<void> PageContext::save_trace() {
  if (!outer->trace_path) co_return;
  try {
    co_await context->tracing().stop(*outer->trace_path);
  } catch (const playwright::Error&) {
    // Dropped on purpose; see the header.
  }
}

asio::awaitable<void> PageContext::stop_driver() {
  // The browsers have ended once the driver stopped: their temporary files
  // go with the folder, also when stopping failed.
  const std::shared_ptr<BrowserTempDir> temp_dir = std::move(temp_dir_);
  if (playwright) co_await playwright->stop();
}

PlaywrightEntry SellerSpriteScraperSteps::_load_playwright() {
  try {
    playwright::locate_driver();
  } catch (const playwright::DriverNotInstalledError&) {
    std::throw_with_nested(domain::SellerSpriteDependencyError(kMissingPlaywrightMessage));
  }
  return &playwright::async_playwright;
}

PageContext SellerSpriteScraperSteps::_browser_page() const {
  sellersprite_origin();  // a refused origin setting fails here, before anything starts
  return PageContext(scraper, _load_playwright());
}

asio::awaitable<Json> SellerSpriteScraperSteps::_run_in_page_context(
    std::function<asio::awaitable<Json>(playwright::Page)> flow, std::optional<std::filesystem::path> run_dir) const {
  PageContext page_context = _browser_page();
  _report_progress({.stage = ProgressStage::starting_browser});
  playwright::Page page = co_await page_context.enter();
  const std::optional<std::filesystem::path> failure_dir = scraper.failure_archive ? run_dir : std::nullopt;
  // The page is archived while the browser is still open; the flow's own
  // failure reaches the caller, even when archiving or closing fails too.
  auto close = [&] {
    _report_progress({.stage = ProgressStage::closing_browser});
    return page_context.exit();
  };
  const DriverFailureContext failure_context = driver_failure_context(scraper);
  co_return co_await playwright::run_then(
      [&] { return run_archiving_failure(page, flow, failure_dir, failure_context); }, close);
}

}  // namespace ravik::seller_sprite_legacy::scraping

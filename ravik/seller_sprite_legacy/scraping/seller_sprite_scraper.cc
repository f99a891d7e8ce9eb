// SellerSpriteScraper: constants, settings, the synchronous twins and the
// collection operations that open their own page context.
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

#include "ravik/config.h"
#include "ravik/run_sync.h"
#include "ravik/seller_sprite_legacy/scraping/internal/arguments.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/web_origin.h"

namespace ravik::seller_sprite_legacy::scraping {

// Built once, on the first call, from the origin. Later calls return the same string.
const std::string& SellerSpriteScraper::KEYWORD_MINING_URL() {
  static const std::string url = sellersprite_origin() + "/v3/keyword-miner";
  return url;
}

const std::string& SellerSpriteScraper::KEYWORD_REVERSE_URL() {
  static const std::string url = sellersprite_origin() + "/v3/keyword-reverse";
  return url;
}

const std::string& SellerSpriteScraper::LOGIN_URL() {
  // The login URL's callback leads back to the keyword-mining page.
  static const std::string url = sellersprite_origin() + "/w/user/login?callback=/v3/keyword-miner";
  return url;
}

// Without a time-out the default is used, and without a console a TerminalConsole is made. The
// browser profile is always seller_sprite/browser_profile under the config directory.
SellerSpriteScraper::SellerSpriteScraper(ScraperSettings settings)
    : headless(settings.headless),
      timeout_ms(settings.timeout_ms.value_or(DEFAULT_TIMEOUT_MS)),
      profile_dir(config::CONFIG_DIR() / "seller_sprite" / "browser_profile"),
      console(settings.console ? std::move(settings.console) : std::make_shared<TerminalConsole>()),
      failure_archive(settings.failure_archive),
      trace_path(std::move(settings.trace_path)),
      progress(std::move(settings.progress)) {}

// Each synchronous twin hands its coroutine to run_sync and returns that coroutine's Json. The
// arguments are moved into the coroutine, so each call consumes its own.
Json SellerSpriteScraper::collect(CollectArgs args) const {
  return run_sync([&](asio::io_context&) { return collect_async(std::move(args)); });
}

Json SellerSpriteScraper::collect_frequency(RunArgs args) const {
  return run_sync([&](asio::io_context&) { return collect_frequency_async(std::move(args)); });
}

Json SellerSpriteScraper::collect_keyword_mining(RunArgs args) const {
  return run_sync([&](asio::io_context&) { return collect_keyword_mining_async(std::move(args)); });
}

Json SellerSpriteScraper::collect_keyword_reverse(CollectArgs args) const {
  return run_sync([&](asio::io_context&) { return collect_keyword_reverse_async(std::move(args)); });
}

Json SellerSpriteScraper::archive_url(RunArgs args) const {
  return run_sync([&](asio::io_context&) { return archive_url_async(std::move(args)); });
}

Json SellerSpriteScraper::login() const {
  return run_sync([&](asio::io_context&) { return login_async(); });
}

Json SellerSpriteScraper::login_status(RunArgs args) const {
  return run_sync([&](asio::io_context&) { return login_status_async(std::move(args)); });
}

asio::awaitable<Json> SellerSpriteScraper::collect_async(CollectArgs args) const {
  // The account is checked before any browser work starts.
  check_optional_account(args.account);
  const SellerSpriteScraperSteps steps(*this);
  // steps lives in this coroutine's frame, so the lambda's references to it and to args stay valid
  // while the page context runs.
  co_return co_await steps._run_in_page_context(
      [&](playwright::Page page) {
        return steps._collect_all_sections_with_page(
            page, {.options = args.options, .run_dir = args.run_dir, .account = args.account});
      },
      args.run_dir.get());
}

asio::awaitable<Json> SellerSpriteScraper::collect_keyword_reverse_async(CollectArgs args) const {
  // Same shape as collect_async, but runs the keyword-reverse flow on the page.
  check_optional_account(args.account);
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._run_in_page_context(
      [&](playwright::Page page) {
        return steps._collect_keyword_reverse_with_page(
            page, {.options = args.options, .run_dir = args.run_dir, .account = args.account});
      },
      args.run_dir.get());
}

asio::awaitable<Json> SellerSpriteScraper::collect_frequency_async(RunArgs args) const {
  // The one-section flows pass no account and make no account check. For frequency, the response
  // keyword equals the section name.
  const CollectSectionArgs section{
      .options = args.options, .run_dir = args.run_dir, .section = "frequency", .response_url_keyword = "frequency"};
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._collect_section(section);
}

asio::awaitable<Json> SellerSpriteScraper::collect_keyword_mining_async(RunArgs args) const {
  const CollectSectionArgs section{
      .options = args.options, .run_dir = args.run_dir, .section = "keyword_mining", .response_url_keyword = "keyword"};
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._collect_section(section);
}

}  // namespace ravik::seller_sprite_legacy::scraping

// BrowserSession: one browser of a collector kept open across many flows,
// for a caller that runs searches one after another (a batch): the driver
// and Chromium start once, and every flow pays its own steps but not a
// browser start. Each flow gets a tab of its own: the driver keeps every
// request and response of a tab until the tab closes, so a tab used by all
// flows would grow the driver and this process with every flow.
//
// open() and close() pair like PageContext's enter() and exit(); C++ has no
// asynchronous destructor, so the owner closes the session on every way out.
// A closed session may be opened again, e.g. after its browser died. Both
// report their step (starting_browser, closing_browser) to the collector's
// progress observer, as a single operation does.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include <asio/awaitable.hpp>

#include "playwright/page.h"
#include "ravik/export/scraper_export.h"
#include "ravik/json.h"
#include "ravik/required.h"
#include "ravik/seller_sprite_legacy/scraping/page_context.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::seller_sprite_legacy::scraping {

// Arguments of the collection flows on an open page: the search, the run
// directory of its files, and an account for the flow's automatic login.
struct PageCollectArgs {
  Required<SellerSpriteCollectOptions> options;
  Required<std::filesystem::path> run_dir;
  std::optional<Json> account = std::nullopt;  // {"username", "password"}; absent or null: no automatic login
};

class RAVIK_SCRAPER_EXPORT BrowserSession {
 public:
  // Binds the session to `scraper` (which must outlive it); starts nothing.
  explicit BrowserSession(const SellerSpriteScraper& scraper);

  // Reports starting_browser and starts the browser on the collector's
  // profile. Throws what starting a page context throws (a refused
  // RAVIK_SELLERSPRITE_ORIGIN, a missing driver) and what PageContext::enter
  // throws, with nothing left running; std::logic_error when the session is open.
  asio::awaitable<void> open();

  bool is_open() const { return page_.has_value(); }

  // The collector whose flows the session runs.
  const SellerSpriteScraper& scraper() const { return scraper_; }

  // The open page: the tab of the last flow, or the browser's first tab
  // before any flow ran. Throws std::logic_error when the session is closed.
  playwright::Page page() const;

  // Runs `flow` on a tab that no earlier flow used (the tab of the flow
  // before is closed first) and answers its result; its failure, and a
  // failure to change tabs, is passed on unchanged. With the collector's
  // failure_archive on and a `run_dir`, a failed flow's page is first kept
  // under run_dir/failure.
  asio::awaitable<Json> run(std::function<asio::awaitable<Json>(playwright::Page)> flow,
                            std::optional<std::filesystem::path> run_dir = std::nullopt);

  // The collector's flows on a fresh tab of the session (as run() gives
  // one), with args.run_dir as the failure archive's run directory: all
  // sections of the keyword search in args.options, or the keyword reverse
  // of the ASIN in args.options. Answer and failures are the flows'.
  asio::awaitable<Json> collect_all_sections(PageCollectArgs args);
  asio::awaitable<Json> collect_keyword_reverse(PageCollectArgs args);

  // True when the browser still answers on the page, which it leaves on an
  // empty document; false after the browser or its driver went away, or when
  // the page does not show that document within the collector's time-out
  // (at most 10 s). Never throws.
  asio::awaitable<bool> answers();

  // Reports closing_browser, closes the browser and stops the driver;
  // nothing to do (and nothing reported) when closed. The session is closed
  // afterwards even when closing failed; that failure is passed on.
  asio::awaitable<void> close();

  // How many of the driver's objects the session's client keeps now; 0
  // when closed. Stays flat from flow to flow.
  std::size_t remote_object_count() const;

 private:
  // Opens a new tab, makes it the session's page and closes the old one.
  asio::awaitable<void> replace_page();

  const SellerSpriteScraper& scraper_;
  std::optional<PageContext> context_;
  std::optional<playwright::Page> page_;
  bool page_used_ = false;  // a flow ran on page_
};

}  // namespace ravik::seller_sprite_legacy::scraping

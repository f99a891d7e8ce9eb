// One look at the keyword-mining page with the collector's profile: is the
// profile logged in there, and (when it is) does the site still carry every
// element the flows rely on. The doctor's browser check.
#pragma once

#include <vector>

#include <asio/awaitable.hpp>

#include "ravik/export/scraper_export.h"
#include "ravik/seller_sprite_legacy/scraping/selector_check.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::seller_sprite_legacy::scraping {

// What one visit of the keyword-mining page found.
struct KeywordPageVisit {
  bool logged_in = false;
  std::vector<SelectorFinding> findings{};  // empty when not logged in
};

// Starts a browser on `scraper`'s profile, opens the keyword-mining page,
// tests whether a user is logged in there and, when one is, runs
// check_page_selectors with `args`; the browser is closed on every way out.
// Reports its steps to the collector's progress observer. Throws what
// starting the browser or opening the page throws.
RAVIK_SCRAPER_EXPORT asio::awaitable<KeywordPageVisit> visit_keyword_page(const SellerSpriteScraper& scraper,
                                                                          SelectorCheckArgs args);

}  // namespace ravik::seller_sprite_legacy::scraping

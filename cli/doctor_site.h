// The site checks of `ravik seller-sprite doctor`: the SellerSprite origin
// in use, whether it answers, whether the profile is logged in there, and
// (when it is) whether the research pages still carry every element the
// collector relies on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/doctor_report.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::cli {

struct SiteCheckArgs {
  bool config_dir_known = false;  // a collector could be built
  bool browser_starts = false;  // the environment checks launched a browser
  bool profile_free = false;    // no other browser holds the profile
  // Searched for so that result rows and the trend drawer are checked too;
  // absent: those are not checked.
  std::optional<std::string> search_keyword = std::nullopt;
  bool headless = false;  // the browser visit without a window
  // Bounds each wait of the site checks: the page navigations, and the
  // request that tells whether the site answers (at most 10 s already).
  int timeout_ms = seller_sprite_legacy::scraping::SellerSpriteScraper::DEFAULT_TIMEOUT_MS;
  bool step_lines = false;  // each step as a line of its own on standard error
};

// Runs beside a progress line on standard error (run_watched, "doctor") that
// says which step it waits for. Never throws for what it finds; throws
// OperationInterrupted after SIGINT or SIGTERM.
std::vector<CheckLine> check_site(const SiteCheckArgs& args);

}  // namespace ravik::cli

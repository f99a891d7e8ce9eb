// The site checks of the doctor report: the SellerSprite origin in use,
// whether it answers, whether the profile is logged in there, and (when it
// is) whether the research pages still carry every element the collector
// relies on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cancellation.h"
#include "app/doctor_report.h"
#include "app/doctor_run.h"

namespace ravik::app {

struct SiteCheckArgs {
  bool config_dir_known = false;                             // a collector could be built
  bool browser_starts = false;                               // the environment checks launched a browser
  bool profile_free = false;                                 // no other browser holds the profile
  std::optional<std::string> search_keyword = std::nullopt;  // as DoctorRequest
  bool headless = false;
  int timeout_ms = seller_sprite_legacy::scraping::SellerSpriteScraper::DEFAULT_TIMEOUT_MS;
};

// The origin's line, then the lines that need the loop, which `site_loop`
// runs. A cancellation of `cancellation` (may be null) makes the browser's
// calls fail and leaves what was not begun unchecked. Never throws for what
// it finds; throws what `site_loop` throws.
std::vector<CheckLine> check_site(const SiteCheckArgs& args, const CancellationToken* cancellation,
                                  const SiteLoopRunner& site_loop);

}  // namespace ravik::app

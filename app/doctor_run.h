// The doctor report as an operation: the environment checks (node, the
// Playwright driver, Chromium, a headless launch, fonts), the configuration
// checks (CONFIG_DIR, the browser profile, the version cache) and the site
// checks (origin, reachability, login, the page elements the collector
// relies on), answered as lines with a status. It shows nothing itself: a
// front end hears of its phases and steps through the observer, and may run
// the site checks on an event loop of its own making.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/cancellation.h"
#include "app/doctor_report.h"
#include "app/outcome.h"
#include "ravik/export/app_export.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::app {

struct DoctorRequest {
  // Searched for so that result rows and the trend drawer are checked too;
  // absent: those are not checked.
  std::optional<std::string> search_keyword = std::nullopt;
  bool headless = false;  // the browser visit without a window
  // Bounds each wait of the site checks: the page navigations, and the
  // request that tells whether the site answers (at most 10 s already).
  int timeout_ms = seller_sprite_legacy::scraping::SellerSpriteScraper::DEFAULT_TIMEOUT_MS;
};

enum class DoctorPhase { environment, configuration, site };

struct DoctorObserver {
  std::function<void(DoctorPhase)> phase_started{};  // as each phase begins; may be empty
  // The browser visit's steps when the site checks run on the operation's
  // own loop; may be empty.
  seller_sprite_legacy::scraping::ProgressObserver progress{};
};

// The site checks that need an event loop, given the console a login
// hand-over would prompt through (null: none is expected) and the observer
// of the collector's steps.
using SiteCheckOperation =
    std::function<asio::awaitable<void>(std::shared_ptr<seller_sprite_legacy::scraping::Console> console,
                                        seller_sprite_legacy::scraping::ProgressObserver progress)>;

// Awaits `operation` to its end on an event loop, with the console and
// progress observer of the runner's choosing; what it throws propagates out
// of run_doctor.
using SiteLoopRunner = std::function<void(const SiteCheckOperation& operation)>;

struct DoctorReport {
  std::vector<CheckLine> lines;
  // completed when no needed check failed, failed when one did,
  // interrupted when the cancellation came before the end.
  OutcomeStatus status = OutcomeStatus::failed;
};

// Runs the checks in that order; a check that needs an earlier one that
// failed is reported as not checked. `cancellation` (may be null) ends the
// site checks: the browser's calls fail, what is left is not checked.
// `site_loop` (may be empty: a loop of the operation's own, with
// `observer.progress`) runs the site checks. Never throws for what it
// finds; throws what `site_loop` throws.
[[nodiscard]] RAVIK_APP_EXPORT DoctorReport run_doctor(const DoctorRequest& request, const DoctorObserver& observer,
                                                       const CancellationToken* cancellation = nullptr,
                                                       const SiteLoopRunner& site_loop = {});

}  // namespace ravik::app

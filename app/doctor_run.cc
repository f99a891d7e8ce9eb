/*
 * Runs the doctor checks in three phases in a fixed order (environment, configuration, then site),
 * announcing each phase before it starts and collecting all their lines into one report. Later
 * phases take inputs from earlier ones: whether a scraper could be built, whether the browser
 * starts and whether the profile is free decide what the site checks attempt. The final status
 * looks at the cancellation token first and at passes second.
 */
#include "app/doctor_run.h"

#include <exception>
#include <utility>

#include "app/internal/doctor_configuration.h"
#include "app/internal/doctor_environment.h"
#include "app/internal/doctor_site.h"
#include "ravik/run_sync.h"

namespace ravik::app {
namespace {

using seller_sprite_legacy::scraping::ProgressObserver;
using seller_sprite_legacy::scraping::ScraperSettings;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

void append(std::vector<CheckLine>& lines, std::vector<CheckLine> more) {
  for (CheckLine& line : more) lines.push_back(std::move(line));
}

void announce(const DoctorObserver& observer, DoctorPhase phase) {
  if (observer.phase_started) observer.phase_started(phase);
}

// The site checks on a loop of their own, their steps to `progress`.
SiteLoopRunner own_loop(const ProgressObserver& progress) {
  // Captures progress by reference, so the runner may only be called while the observer is alive,
  // as it is inside run_doctor.
  return [&progress](const SiteCheckOperation& operation) {
    run_sync([&](asio::io_context&) { return operation(nullptr, progress); });
  };
}

OutcomeStatus status_of(const std::vector<CheckLine>& lines, const CancellationToken* cancellation) {
  // A cancellation outranks the outcome: even with every needed check passing, a cancelled run
  // reports interrupted.
  if (cancellation != nullptr && cancellation->cancelled()) return OutcomeStatus::interrupted;
  return passes(lines) ? OutcomeStatus::completed : OutcomeStatus::failed;
}

}  // namespace

DoctorReport run_doctor(const DoctorRequest& request, const DoctorObserver& observer,
                        const CancellationToken* cancellation, const SiteLoopRunner& site_loop) {
  // Stays empty when the constructor throws; the site checks then receive config_dir_known as
  // false.
  std::optional<SellerSpriteScraper> scraper;
  try {
    scraper.emplace(ScraperSettings{});  // only where its files are, for the configuration checks
  } catch (const std::exception&) {
    // CONFIG_DIR is unknown: its check says why.
  }

  DoctorReport report;
  announce(observer, DoctorPhase::environment);
  EnvironmentReport environment = check_environment();
  append(report.lines, std::move(environment.lines));
  announce(observer, DoctorPhase::configuration);
  ConfigurationReport configuration = check_configuration(scraper ? &*scraper : nullptr);
  append(report.lines, std::move(configuration.lines));
  announce(observer, DoctorPhase::site);
  const SiteCheckArgs site_args{.config_dir_known = scraper.has_value(),
                                .browser_starts = environment.browser_starts,
                                .profile_free = configuration.profile_free,
                                .search_keyword = request.search_keyword,
                                .headless = request.headless,
                                .timeout_ms = request.timeout_ms};
  append(report.lines, check_site(site_args, cancellation, site_loop ? site_loop : own_loop(observer.progress)));
  report.status = status_of(report.lines, cancellation);
  return report;
}

}  // namespace ravik::app

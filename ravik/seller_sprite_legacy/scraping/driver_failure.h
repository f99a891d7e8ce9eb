// The Playwright driver's and Chromium's failures in the collector's own
// words. The driver reports in English and appends its call log (and, when
// the browser would not start, Chromium's whole command line); the collector
// says what happened in one Chinese line and nests the driver's report as
// its cause, so every front end shows the same text and may show the
// driver's report in full or by its first line.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ravik/export/scraper_export.h"

namespace ravik::seller_sprite_legacy::scraping {

class SellerSpriteScraper;

// What the collector's words name besides the driver's text.
struct DriverFailureContext {
  std::string site_origin;            // the SellerSprite origin, named when it cannot be reached
  std::filesystem::path profile_dir;  // named when another browser holds it
};

// The context of `scraper`'s browser: the configured origin and its profile.
RAVIK_SCRAPER_EXPORT DriverFailureContext driver_failure_context(const SellerSpriteScraper& scraper);

// A failure of the browser or the driver told in the collector's words; the
// driver's error is nested as its cause.
class RAVIK_SCRAPER_EXPORT BrowserFailureError : public std::runtime_error {
 public:
  explicit BrowserFailureError(const std::string& message);
};

// Another browser (another run of the collector, usually) has the profile
// directory open; Chromium's own report is nested.
class RAVIK_SCRAPER_EXPORT ProfileInUseError : public BrowserFailureError {
 public:
  explicit ProfileInUseError(const std::filesystem::path& profile_dir);
};

// The collector's message for the driver's error text `driver_message`
// ("<call>: <driver's message>", perhaps followed by its call log), or
// nothing when it is none of the failures the collector has words for: a
// site that cannot be reached (net::ERR_...), a page load or another step
// that ran out of time, a browser that does not answer, was closed or
// crashed, a driver that exited, a browser that would not start, a profile
// in use.
RAVIK_SCRAPER_EXPORT std::optional<std::string> driver_failure_text(std::string_view driver_message,
                                                                    const DriverFailureContext& context);

// `failure` in the collector's words: a playwright::Error that
// driver_failure_text has words for becomes a BrowserFailureError (a
// ProfileInUseError for a profile in use) with the driver's error nested;
// anything else, an interrupt among them, is answered unchanged.
RAVIK_SCRAPER_EXPORT std::exception_ptr in_collector_words(std::exception_ptr failure,
                                                           const DriverFailureContext& context);

}  // namespace ravik::seller_sprite_legacy::scraping

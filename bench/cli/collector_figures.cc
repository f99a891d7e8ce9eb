#include "bench/cli/collector_figures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/cli/ravik_runs.h"
#include "playwright/playwright.h"
#include "ravik/run_sync.h"
#include "ravik/seller_sprite_legacy/scraping/page_context.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "standin/site.h"

namespace ravik::bench {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::scraping::PageContext;
using seller_sprite_legacy::scraping::ScraperSettings;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

constexpr int kCollectRuns = 3;
constexpr int kBatchKeywords = 10;
constexpr int kBrowserStarts = 5;
constexpr double kBatchRssTargetMiB = 20;

// One fixed pause of a collect of both sections by a logged-in profile.
struct Pause {
  const char* what;
  double ms;
};

// Only the first is a public constant of the collector; the others are the
// private pauses of its flow, named after the file that holds them. The
// login test's wait for network idle (500 ms without requests, Playwright's
// rule) is not among them: on a page that goes quiet within 2.5 s it has
// passed during the first pause already.
constexpr std::array kCollectPauses = {
    Pause{"after opening the page (SellerSpriteScraper::DEFAULT_WAIT_MS)", SellerSpriteScraper::DEFAULT_WAIT_MS},
    Pause{"after network idle, in the login test (login.cc)", 1000},
    Pause{"after the marketplace choice (search_forms.cc)", 500},
    Pause{"after the period choice (search_forms.cc)", 500},
    Pause{"after the phrase count (search_forms.cc)", 1000},
    Pause{"after the payloads arrived (collection_flow.cc)", 1000},
};

double floor_ms() {
  double total = 0;
  for (const Pause& pause : kCollectPauses) total += pause.ms;
  return total;
}

// The stand-in's environment for the browser commands, with the demo account.
Environment collector_environment(const std::string& origin) {
  return {
      {"RAVIK_SELLERSPRITE_ORIGIN", origin},
      {"RAVIK_NO_UPDATE_CHECK", "1"},
      {"RAVIK_SELLERSPRITE_USERNAME", std::string(standin::kDemoUsername)},
      {"RAVIK_SELLERSPRITE_PASSWORD", std::string(standin::kDemoPassword)},
  };
}

// Runs a headless collect of `keyword` (no trends) into work_dir/run_name.
process::ProcessResult collect(const fs::path& work_dir, const fs::path& config_dir, const Environment& environment,
                               const std::string& keyword, const std::string& run_name) {
  process::ProcessResult run = run_ravik({"seller-sprite", "collect", "--keyword", keyword, "--headless",
                                          "--trend-limit", "0", "--run-dir", (work_dir / run_name).string()},
                                         config_dir, environment);
  if (run.exit_code != 0) {
    throw std::runtime_error("collect failed (" + std::to_string(run.exit_code) + "):\n" + run.err);
  }
  return run;
}

// Median milliseconds of the browser start a collect command makes: the
// collector's own page context on the profile under `config_dir` (driver
// start, Chromium launch, its page), opened and closed again.
double browser_start_ms(const fs::path& config_dir) {
  // Read once, on the scraper's first use, which is here.
  ::setenv("RAVIK_CONFIG_DIR", config_dir.c_str(), 1);
  const SellerSpriteScraper scraper(ScraperSettings{.headless = true});
  std::vector<double> starts;
  for (int i = 0; i < kBrowserStarts; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
      PageContext page_context(scraper, &playwright::async_playwright);
      co_await page_context.enter();
      co_await page_context.exit();
    });
    starts.push_back(millis(std::chrono::steady_clock::now() - started));
  }
  return median(starts);
}

}  // namespace

void print_collect(const fs::path& work_dir) {
  standin::Site site;
  const fs::path config_dir = work_dir / "collect-config";
  const Environment environment = collector_environment(site.start());
  // The first run logs the fresh profile in; it is not measured.
  collect(work_dir, config_dir, environment, "yoga mat", "warm-up");
  std::vector<double> wall_ms;
  long peak_rss_kb = 0;
  for (int i = 0; i < kCollectRuns; ++i) {
    const process::ProcessResult run =
        collect(work_dir, config_dir, environment, "yoga mat", "run-" + std::to_string(i));
    wall_ms.push_back(millis(run.wall_time));
    peak_rss_kb = std::max(peak_rss_kb, run.peak_rss_kb);
  }
  const double typical = median(wall_ms);
  std::printf("collect (both sections, no trends, logged in), median of %d runs:\n", kCollectRuns);
  std::printf("  wall time            %8.0f ms\n", typical);
  std::printf("  fixed-pause floor    %8.0f ms, made of:\n", floor_ms());
  for (const Pause& pause : kCollectPauses) std::printf("    %6.0f ms %s\n", pause.ms, pause.what);
  std::printf("  above the floor      %8.0f ms\n", typical - floor_ms());
  std::printf("  ravik peak RSS       %8.1f MiB (driver and browser not counted)\n", peak_rss_kb / 1024.0);
}

void print_batch(const fs::path& work_dir) {
  standin::Site site;
  const fs::path config_dir = work_dir / "batch-config";
  const Environment environment = collector_environment(site.start());
  // The first run logs the fresh profile in; it is not measured.
  collect(work_dir, config_dir, environment, "warm up", "batch-warm-up");
  std::vector<std::string> keywords;
  for (int i = 0; i < kBatchKeywords; ++i) keywords.push_back("keyword " + std::to_string(i + 1));

  double commands_ms = 0;
  for (int i = 0; i < kBatchKeywords; ++i) {
    commands_ms += millis(
        collect(work_dir, config_dir, environment, keywords[static_cast<std::size_t>(i)], "single-" + std::to_string(i))
            .wall_time);
  }

  const fs::path keywords_file = work_dir / "batch-keywords.txt";
  {
    std::ofstream out(keywords_file);
    for (const std::string& keyword : keywords) out << keyword << '\n';
  }
  const process::ProcessResult batch =
      run_ravik({"seller-sprite", "batch", "--keywords-file", keywords_file.string(), "--headless", "--pause", "0",
                 "--trend-limit", "0", "--run-dir", (work_dir / "batch").string()},
                config_dir, environment);
  if (batch.exit_code != 0) {
    throw std::runtime_error("batch failed (" + std::to_string(batch.exit_code) + "):\n" + batch.err);
  }
  const double start_ms = browser_start_ms(config_dir);
  const double batch_ms = millis(batch.wall_time);
  std::printf("%d keywords (both sections, no trends): one batch against %d collect commands:\n", kBatchKeywords,
              kBatchKeywords);
  std::printf("  %d collect commands  %8.0f ms\n", kBatchKeywords, commands_ms);
  std::printf("  one batch            %8.0f ms\n", batch_ms);
  std::printf("  saved by the batch   %8.0f ms (target: at least 4500 ms)\n", commands_ms - batch_ms);
  std::printf(
      "  one browser start    %8.0f ms (driver, Chromium on the profile and its page, opened and closed; "
      "median of %d)\n",
      start_ms, kBrowserStarts);
  std::printf("  %d starts avoided     %8.0f ms\n", kBatchKeywords - 1, start_ms * (kBatchKeywords - 1));
  std::printf("  batch peak RSS       %8.1f MiB (ravik only; target: under %.0f MiB)\n", batch.peak_rss_kb / 1024.0,
              kBatchRssTargetMiB);
}

}  // namespace ravik::bench

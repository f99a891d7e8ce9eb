// The page archive: a snapshot of one address as the collector's profile sees it.
#include "ravik/seller_sprite_legacy/scraping/archiver.h"
#include "ravik/seller_sprite_legacy/scraping/internal/navigation.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"

namespace ravik::seller_sprite_legacy::scraping {

// Opens args.options->url, pauses DEFAULT_WAIT_MS, checks for a captcha, then archives the page as
// it stands; the captcha only goes into the result and stops nothing, and missing_sections and
// errors are always empty here.
asio::awaitable<Json> SellerSpriteScraper::archive_url_async(RunArgs args) const {
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._run_in_page_context(
      [this, &steps, &args](playwright::Page page) -> asio::awaitable<Json> {
        // Files are written below args.run_dir; the section "archive" puts them in
        // run_dir/archive.
        const SellerSpriteArchiver archiver(args.run_dir.get());
        steps._report_progress({.stage = ProgressStage::opening_page, .detail = args.options->url});
        co_await page.goto_(args.options->url, document_loaded(timeout_ms));
        // The fixed pause after the load gives the page time to settle before the captcha check
        // and the archive.
        co_await page.wait_for_timeout(std::chrono::milliseconds(DEFAULT_WAIT_MS));
        const bool captcha_required = co_await steps.captcha_detector.detect(page);
        const SellerSpriteArchiver::SectionArgs archive_section{.section = "archive"};
        steps._report_progress({.stage = ProgressStage::archiving, .detail = "archive"});
        Json files = co_await archiver.archive_page(page, archive_section);
        Json result = Json::object();
        result["files"] = std::move(files);
        result["captcha_required"] = captcha_required;
        result["missing_sections"] = Json::array();
        result["errors"] = Json::array();
        co_return result;
      },
      args.run_dir.get());
}

}  // namespace ravik::seller_sprite_legacy::scraping

// SellerSpriteScraperSteps: its construction and the progress report that
// every step shares. The steps themselves live with their flows.
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"

namespace ravik::seller_sprite_legacy::scraping {

SellerSpriteScraperSteps::SellerSpriteScraperSteps(const SellerSpriteScraper& owner)
    : scraper(owner), captcha_detector() {}

void SellerSpriteScraperSteps::_report_progress(const ProgressStep& step) const noexcept {
  if (!scraper.progress) return;
  try {
    scraper.progress(step);
  } catch (...) {
    // Showing progress is the caller's affair; the operation goes on.
  }
}

}  // namespace ravik::seller_sprite_legacy::scraping

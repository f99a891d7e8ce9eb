// A host program built only from the installed headers, libraries and
// CMake package: it touches each of the four components and the host pieces.
#include <iostream>

#include "ravik/amazon_rufus/services/askpool_service.h"
#include "ravik/config.h"
#include "ravik/seller_sprite/api/scenarios.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/shared/verwatch.h"
#include "ravik/version.h"

int main() {
  namespace scraping = ravik::seller_sprite_legacy::scraping;
  const auto scenarios = ravik::seller_sprite::api::list_scenarios();
  const ravik::amazon_rufus::services::AskpoolService askpool{std::string("~/skills")};
  const scraping::SellerSpriteScraper scraper{{.headless = true}};
  const bool newer = ravik::shared::verwatch::is_newer_available("1.9.9", "1.10.0");

  std::cout << "ravik " << ravik::version::get_version() << ", config in " << ravik::config::CONFIG_DIR().string()
            << ", " << scenarios.size() << " scenarios, profile " << scraper.profile_dir.string() << '\n';
  const bool sound = scenarios.size() == 4 && newer && askpool.skills_dir().has_value() &&
                     scraping::SellerSpriteScraper::DEFAULT_WAIT_MS == 3000;
  return sound ? 0 : 1;
}

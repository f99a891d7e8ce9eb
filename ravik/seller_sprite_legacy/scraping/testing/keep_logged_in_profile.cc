// Logs the stand-in site's demo account in through its login page, unless
// the build tree keeps today's logged-in profile already, and keeps that
// profile for the browser tests. CTest runs it before them; a test run
// without it logs in and keeps the profile itself.
#include <exception>
#include <iostream>

#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"

int main() {
  try {
    ravik::seller_sprite_legacy::scraping::testing::use_logged_in_profile();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "keep_logged_in_profile: " << error.what() << "\n";
    return 1;
  }
}

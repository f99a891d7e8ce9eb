// Lookup in the collector's code-to-label tables (SellerSpriteScraper's
// SITE_LABELS, PERIOD_LABELS and TREND_TABS), for the search forms and the
// selector check.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::seller_sprite_legacy::scraping {

// The label of `key` in `table`, if it is there (exact match).
template <std::size_t N>
constexpr std::optional<std::string_view> find_label(const std::array<LabelEntry, N>& table, std::string_view key) {
  for (const LabelEntry& entry : table) {
    if (entry.key == key) return entry.label;
  }
  return std::nullopt;
}

}  // namespace ravik::seller_sprite_legacy::scraping

// The arguments of the browser tools, by group as the command's flags
// are: one table says each argument's schema and how it is read, so the
// schema an agent sees and the checks its call meets cannot drift apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/domain/models.h"

namespace ravik::mcp {

// Which arguments a browser tool takes besides headless and timeout_ms.
enum ArgumentGroup : unsigned {
  kKeyword = 1u << 0,
  kAsin = 1u << 1,
  kMarket = 1u << 2,  // site, period
  kPhraseCount = 1u << 3,
  kTrends = 1u << 4,  // trend_limit, trend_tabs
  kUrl = 1u << 5,
  kDoctorSearch = 1u << 6,  // the doctor's keyword and search
  kBatchItems = 1u << 7,    // a new batch's keywords or ASINs
  kBatchPacing = 1u << 8,   // a batch's pause between items and browser restarts
  kResume = 1u << 9,        // the run directory of a batch to take up again
};

// The most items one call starts a batch with.
inline constexpr std::size_t kMaxBatchItems = 1000;

// The keyword the doctor searches for when the call names none.
inline constexpr const char* kDoctorKeyword = "yoga mat";

struct BrowserArguments {
  seller_sprite_legacy::domain::SellerSpriteCollectOptions options{};
  bool headless = true;                        // an agent's server has nobody at a window
  int timeout_ms = 0;                          // the collector's default unless given
  std::optional<std::string> doctor_search{};  // the doctor's search; none with search false
  // A new batch: its keywords, or its ASINs (one of the two lists is empty).
  std::vector<std::string> keywords{};
  std::vector<std::string> asins{};
  double pause_seconds = 8;        // between items, ±50% at random, as the command's --pause
  std::size_t restart_every = 25;  // items per browser, as --restart-every; 0: never restart
  std::string resume_dir{};        // the batch to take up again
};

// The input schema of a tool taking `groups`.
Json browser_input_schema(unsigned groups);

// The call's arguments, checked as the command checks its flags. Throws
// ArgumentError.
BrowserArguments read_browser_arguments(const Json& arguments, unsigned groups);

}  // namespace ravik::mcp

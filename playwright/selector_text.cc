/*
 * Builds selector text. Text is quoted as a JSON string with a suffix "s" for exact matching or
 * "i" otherwise, and selectors are joined with " >> ".
 */
#include "playwright/internal/selector_text.h"

#include <nlohmann/json.hpp>

#include "playwright/error.h"

namespace playwright::detail {

std::string escape_for_text_selector(const std::string& text, bool exact) {
  try {
    // dump() throws on invalid UTF-8, e.g. a lone "\xff"; that exception is turned into an Error
    // here.
    return nlohmann::json(text).dump() + (exact ? "s" : "i");
  } catch (const nlohmann::json::exception&) {
    throw Error("selector text is not valid UTF-8: " + text);
  }
}

std::string chain_selector(const std::string& base, const std::string& next) { return base + " >> " + next; }

}  // namespace playwright::detail

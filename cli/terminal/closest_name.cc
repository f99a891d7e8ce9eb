/*
 * Suggests the known name a mistyped one likely meant: each candidate's edit distance, with a swap
 * of neighbours counting as one edit, is computed row by row, and the first within a length-based
 * limit wins.
 */
#include "cli/terminal/closest_name.h"

#include <algorithm>
#include <numeric>

namespace ravik::cli {
namespace {

// Up to four characters allow 1 edit, five to eight allow 2, longer allow 3.
std::size_t edits_allowed(std::string_view typed) {
  if (typed.size() <= 4) return 1;
  return typed.size() <= 8 ? 2 : 3;
}

}  // namespace

std::size_t edit_distance(std::string_view from, std::string_view to) {
  // Three rows of the table: distances from the prefixes of `from` one and
  // two characters shorter, and the current one.
  std::vector<std::size_t> before_last(to.size() + 1);
  std::vector<std::size_t> last(to.size() + 1);
  std::iota(last.begin(), last.end(), std::size_t{0});
  std::vector<std::size_t> current(to.size() + 1);
  for (std::size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
      current[j] = std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + change});
      // A swapped neighbour pair costs one edit: "ab" to "ba" gives 1, not 2.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        current[j] = std::min(current[j], before_last[j - 2] + 1);
      }
    }
    std::swap(before_last, last);
    std::swap(last, current);
  }
  return last[to.size()];
}

std::string closest_name(std::string_view typed, const std::vector<std::string>& known) {
  std::string closest;
  // Starting one above the limit accepts only names within it, and the strict comparison keeps the
  // first of equally close names.
  std::size_t closest_distance = edits_allowed(typed) + 1;
  for (const std::string& name : known) {
    const std::size_t distance = edit_distance(typed, name);
    if (distance < closest_distance) {
      closest = name;
      closest_distance = distance;
    }
  }
  return closest;
}

}  // namespace ravik::cli

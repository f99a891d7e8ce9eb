/*
 * CLI11 validators for command-line values. Each check returns the empty text to accept a value,
 * or a message in Chinese that CLI11 reports. line_problem is the shared single-line test behind
 * non_blank_text and keyword_text. integer_in_range parses the value with std::from_chars.
 * trend_tab_list splits the value on commas and looks up each key in
 * SellerSpriteScraper::TREND_TABS.
 */
#include "cli/flag_checks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "cli/utf8_text.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::cli {
namespace {

using ravik::seller_sprite_legacy::scraping::SellerSpriteScraper;
namespace unicode_text = ravik::seller_sprite_legacy::scraping::unicode_text;

// What is wrong with `value` as one line of visible text: nothing in it,
// nothing that shows (zero-width spaces and the like only), a line end, a
// tab or another control character inside, or a replacement character
// (U+FFFD), which stands where a converter met text it could not read.
std::string line_problem(const std::string& value) {
  // A value that trim reduces to nothing gets the "empty" message before the per-character scan,
  // so it is never reported as invisible.
  if (unicode_text::trim(value).empty()) return "不能为空";
  bool visible = false;
  const auto length = static_cast<std::int64_t>(value.size());
  for (std::int64_t at = 0; at < length;) {
    UChar32 code_point = 0;
    // U8_NEXT reads one whole UTF-8 sequence and moves `at` past it, so the loop advances by the
    // macro and not by the for-statement.
    U8_NEXT(value.data(), at, length, code_point);
    const auto category = u_charType(code_point);
    // Tab, CR and LF fall in the control category (Cc); U+2028 and U+2029 are the line and
    // paragraph separators.
    if (category == U_CONTROL_CHAR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) {
      return "不能含有换行、制表符等控制字符";
    }
    // This runs after the control test, so a value holding both a tab and U+FFFD is reported for
    // the tab.
    if (code_point == 0xFFFD) return "含有替换字符 U+FFFD：原文在编码转换中已损坏（可能原是 GBK），请用原文重新输入";
    // Stays true once any code point is neither whitespace nor default-ignorable: "a" plus U+200B
    // is visible, U+200B alone is not.
    visible = visible || !(u_isUWhiteSpace(code_point) ||
                           u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT));
  }
  return visible ? "" : "不能只含零宽空格等不可见字符";
}

bool is_trend_tab(std::string_view key) {
  const auto& tabs = SellerSpriteScraper::TREND_TABS;
  // An exact, case-sensitive match against each entry's key.
  return std::any_of(tabs.begin(), tabs.end(), [key](const auto& entry) { return entry.key == key; });
}

std::string known_trend_tabs() {
  std::string keys;
  // Keys are comma-joined in TREND_TABS order; with keys "a" and "b" the result is "a,b".
  for (const auto& entry : SellerSpriteScraper::TREND_TABS) keys += (keys.empty() ? "" : ",") + std::string(entry.key);
  return keys;
}

}  // namespace

CLI::Validator non_blank_text() { return CLI::Validator(line_problem, "非空文本"); }

CLI::Validator keyword_text() {
  const auto check = [](const std::string& value) -> std::string {
    // A line problem wins over length, so an over-long value with a tab is reported for the tab.
    if (std::string problem = line_problem(value); !problem.empty()) return problem;
    const std::size_t count = character_count(value);
    // A count equal to kMaxKeywordCharacters still passes.
    if (count <= kMaxKeywordCharacters) return "";
    return "最长 " + std::to_string(kMaxKeywordCharacters) + " 个字符，收到 " + std::to_string(count) + " 个";
  };
  return CLI::Validator(check, "不超过 " + std::to_string(kMaxKeywordCharacters) + " 个字符的非空文本");
}

CLI::Validator integer_in_range(std::int64_t min, std::int64_t max) {
  const std::string range = std::to_string(min) + " 到 " + std::to_string(max) + " 之间的整数";
  // min, max and range are captured by value because the validator outlives this call.
  const auto check = [min, max, range](const std::string& value) -> std::string {
    std::int64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars takes an optional leading '-' but no '+' or spaces, and it fails on overflow. The
    // check `stop == end` rejects trailing text such as "12abc". With min 1, "0" is refused.
    if (error == std::errc() && stop == end && number >= min && number <= max) return "";
    return "须为 " + range + "，收到 " + value;
  };
  return CLI::Validator(check, range);
}

CLI::Validator trend_tab_list() {
  const auto check = [](const std::string& value) -> std::string {
    // "all" is accepted only as the whole value; inside a list it is looked up like any other key.
    if (unicode_text::trim(value) == "all") return "";
    std::string unknown;
    std::size_t start = 0;
    // The `<=` lets a trailing comma yield a final empty piece. For "a," the pieces are "a" and
    // "", and the empty piece is reported as （空）. An empty value also gives one empty piece. The
    // loop ends once start reaches size + 1.
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const std::string key = unicode_text::trim(std::string_view(value).substr(start, comma - start));
      // Unknown keys are joined with 、 in the order they appear.
      if (!is_trend_tab(key)) unknown += (unknown.empty() ? "" : "、") + (key.empty() ? std::string("（空）") : key);
      start = comma + 1;
    }
    if (unknown.empty()) return "";
    return "未知的趋势标签：" + unknown + "；可用 all，或以逗号分隔的 " + known_trend_tabs() + " 中的若干个";
  };
  return CLI::Validator(check, "all 或 " + known_trend_tabs());
}

}  // namespace ravik::cli

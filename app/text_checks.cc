#include "app/text_checks.h"

#include <algorithm>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::app {
namespace {

using ravik::seller_sprite_legacy::scraping::SellerSpriteScraper;
namespace unicode_text = ravik::seller_sprite_legacy::scraping::unicode_text;

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

bool is_trend_tab(std::string_view key) {
  const auto& tabs = SellerSpriteScraper::TREND_TABS;
  return std::any_of(tabs.begin(), tabs.end(), [key](const auto& entry) { return entry.key == key; });
}

}  // namespace

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_characters) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_character(text[i]) && characters++ == max_characters) return text.substr(0, i);
  }
  return text;
}

std::string utf8_problem(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  for (std::int64_t at = 0; at < length;) {
    const std::int64_t start = at;
    UChar32 code_point = 0;
    U8_NEXT(text.data(), at, length, code_point);
    if (code_point < 0) {
      return "不是有效的 UTF-8 文本（第 " + std::to_string(start + 1) +
             " 个字节起），可能是 GBK 等其他编码；请转换为 UTF-8 后再试";
    }
  }
  return "";
}

std::string visible_line_problem(const std::string& value) {
  if (unicode_text::trim(value).empty()) return "不能为空";
  bool visible = false;
  const auto length = static_cast<std::int64_t>(value.size());
  for (std::int64_t at = 0; at < length;) {
    UChar32 code_point = 0;
    U8_NEXT(value.data(), at, length, code_point);
    const auto category = u_charType(code_point);
    if (category == U_CONTROL_CHAR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) {
      return "不能含有换行、制表符等控制字符";
    }
    if (code_point == 0xFFFD) return "含有替换字符 U+FFFD：原文在编码转换中已损坏（可能原是 GBK），请用原文重新输入";
    visible = visible ||
              !(u_isUWhiteSpace(code_point) || u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT));
  }
  return visible ? "" : "不能只含零宽空格等不可见字符";
}

std::string keyword_problem(const std::string& value) {
  if (std::string problem = visible_line_problem(value); !problem.empty()) return problem;
  const std::size_t count = character_count(value);
  if (count <= kMaxKeywordCharacters) return "";
  return "最长 " + std::to_string(kMaxKeywordCharacters) + " 个字符，收到 " + std::to_string(count) + " 个";
}

std::string integer_range_text(std::int64_t min, std::int64_t max) {
  return std::to_string(min) + " 到 " + std::to_string(max) + " 之间的整数";
}

std::string integer_problem(const std::string& value, std::int64_t min, std::int64_t max) {
  std::int64_t number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  if (error == std::errc() && stop == end && number >= min && number <= max) return "";
  return "须为 " + integer_range_text(min, max) + "，收到 " + value;
}

std::string known_trend_tabs() {
  std::string keys;
  for (const auto& entry : SellerSpriteScraper::TREND_TABS) keys += (keys.empty() ? "" : ",") + std::string(entry.key);
  return keys;
}

std::string trend_tabs_problem(const std::string& value) {
  if (unicode_text::trim(value) == "all") return "";
  std::string unknown;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string key = unicode_text::trim(std::string_view(value).substr(start, comma - start));
    if (!is_trend_tab(key)) unknown += (unknown.empty() ? "" : "、") + (key.empty() ? std::string("（空）") : key);
    start = comma + 1;
  }
  if (unknown.empty()) return "";
  return "未知的趋势标签：" + unknown + "；可用 all，或以逗号分隔的 " + known_trend_tabs() + " 中的若干个";
}

}  // namespace ravik::app

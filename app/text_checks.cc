#include "app/text_checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::app {
namespace {

using ravik::seller_sprite_legacy::scraping::SellerSpriteScraper;
namespace unicode_text = ravik::seller_sprite_legacy::scraping::unicode_text;

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

constexpr std::size_t kAsinLength = 10;

bool is_ascii_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_asin(std::string_view text) {
  return text.size() == kAsinLength && std::all_of(text.begin(), text.end(), is_ascii_letter_or_digit);
}

// The length of the "http://" or "https://" (any case) that `text` starts
// with; 0 when it starts with neither.
std::size_t web_scheme_length(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) { return a == ascii_lower(b); })) {
      return scheme.size();
    }
  }
  return 0;
}

// The ASIN a product link names after "/dp/" or "/gp/product/"; empty when
// it names none.
std::string_view asin_of_link(std::string_view link) {
  for (std::string_view marker : {"/dp/", "/gp/product/"}) {
    const std::size_t found = link.find(marker);
    if (found == std::string_view::npos) continue;
    const std::string_view rest = link.substr(found + marker.size());
    const std::string_view candidate = rest.substr(0, kAsinLength);
    if (is_asin(candidate) &&
        (rest.size() == kAsinLength || std::string_view("/?#").find(rest[kAsinLength]) != std::string_view::npos)) {
      return candidate;
    }
  }
  return {};
}

template <std::size_t N>
std::vector<std::string> codes_of(const std::array<seller_sprite_legacy::scraping::LabelEntry, N>& table) {
  std::vector<std::string> codes;
  for (const auto& entry : table) codes.emplace_back(entry.key);
  return codes;
}

std::string listed(const std::vector<std::string>& choices) {
  std::string text;
  for (const std::string& choice : choices) text += (text.empty() ? "" : ", ") + choice;
  return text;
}

// `value`, lower-cased in place, as one of the keys of `table`.
template <std::size_t N>
std::string normalize_code(const std::array<seller_sprite_legacy::scraping::LabelEntry, N>& table, std::string& value) {
  const std::vector<std::string> codes = codes_of(table);
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  if (std::find(codes.begin(), codes.end(), lower) == codes.end()) return choice_problem(value, codes);
  value = std::move(lower);
  return "";
}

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

std::string normalize_asin(std::string& value) {
  if (std::string problem = visible_line_problem(value); !problem.empty()) return problem;
  const std::string text = unicode_text::trim(value);
  const std::string_view asin = web_scheme_length(text) > 0 ? asin_of_link(text) : std::string_view(text);
  if (!is_asin(asin)) {
    return "须为 10 位字母与数字组成的 ASIN（如 B0C1234567），或含 /dp/ASIN 的商品链接，收到 " + text;
  }
  value.assign(asin);
  std::transform(value.begin(), value.end(), value.begin(), ascii_upper);
  return "";
}

std::string url_problem(const std::string& value) {
  if (std::string problem = visible_line_problem(value); !problem.empty()) return problem;
  const std::size_t scheme = web_scheme_length(value);
  std::string_view authority = std::string_view(value).substr(scheme);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  authority.remove_prefix(authority.rfind('@') + 1);  // user:password@, if any
  const std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                           : authority.substr(0, authority.find(':'));
  if (scheme > 0 && !host.empty() && value.find(' ') == std::string::npos) return "";
  return "须为以 http:// 或 https:// 开头、带主机名的网址（如 https://www.sellersprite.com/），收到 " + value;
}

std::string choice_problem(const std::string& value, const std::vector<std::string>& choices) {
  if (std::find(choices.begin(), choices.end(), value) != choices.end()) return "";
  return "须为 " + listed(choices) + " 之一，收到 " + value;
}

std::string normalize_site(std::string& value) { return normalize_code(SellerSpriteScraper::SITE_LABELS, value); }

std::string normalize_period(std::string& value) { return normalize_code(SellerSpriteScraper::PERIOD_LABELS, value); }

std::string known_sites() { return listed(codes_of(SellerSpriteScraper::SITE_LABELS)); }

std::string known_periods() { return listed(codes_of(SellerSpriteScraper::PERIOD_LABELS)); }

std::string seconds_range_text(double max_seconds) {
  std::string max = std::to_string(max_seconds);
  max.erase(max.find_last_not_of('0') + 1);
  if (max.ends_with('.')) max.pop_back();
  return "0 到 " + max + " 之间的秒数（可带小数）";
}

std::string seconds_problem(const std::string& value, double max_seconds) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  if (error == std::errc() && stop == end && seconds >= 0 && seconds <= max_seconds) return "";
  return "须为 " + seconds_range_text(max_seconds) + "，收到 " + value;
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

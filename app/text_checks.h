// Checks of the text an operation is given (a keyword, an ASIN, a page
// address, a site, a number or a list of trend tabs, read from a flag or
// from a batch's input): each answers the empty text for a good value, else
// a message that says what is accepted, in the words the user sees. The
// normalize_* checks also put a good value in the form the site takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "ravik/export/app_export.h"

namespace ravik::app {

// The longest keyword, in Unicode characters, that is passed to the site's
// search box.
inline constexpr std::size_t kMaxKeywordCharacters = 200;

// The code points of `text`: every byte that does not continue a sequence.
RAVIK_APP_EXPORT std::size_t character_count(std::string_view text);

// The first `max_characters` characters of `text` (all of it when shorter);
// never cuts a character in two.
RAVIK_APP_EXPORT std::string_view utf8_prefix(std::string_view text, std::size_t max_characters);

// What is wrong with `text` as UTF-8 ("不是有效的 UTF-8 文本（第 N 个字节
// 起），可能是 GBK ..."), or the empty text when it is valid UTF-8.
RAVIK_APP_EXPORT std::string utf8_problem(std::string_view text);

// One line of visible text: refuses an empty text, one of white space or
// other invisible characters (zero-width spaces, ...) only, one with a line
// end, a tab or another control character, and one with a replacement
// character (U+FFFD) that stands for text lost in a conversion.
RAVIK_APP_EXPORT std::string visible_line_problem(const std::string& value);

// A search keyword: as visible_line_problem, and at most
// kMaxKeywordCharacters characters.
RAVIK_APP_EXPORT std::string keyword_problem(const std::string& value);

// An ASIN: ten letters and digits, upper-cased in place ("b0c1234567" ->
// "B0C1234567"), or an http(s) product link whose path holds one after
// "/dp/" or "/gp/product/", replaced by that ASIN; blanks around it dropped.
RAVIK_APP_EXPORT std::string normalize_asin(std::string& value);

// A page address: http:// or https:// with a host, one line without blanks.
RAVIK_APP_EXPORT std::string url_problem(const std::string& value);

// One of `choices`, as it is written there.
RAVIK_APP_EXPORT std::string choice_problem(const std::string& value, const std::vector<std::string>& choices);

// One of the collector's site codes ("us", "jp", ...), lower-cased in place.
RAVIK_APP_EXPORT std::string normalize_site(std::string& value);

// One of the collector's period codes ("30d"), lower-cased in place.
RAVIK_APP_EXPORT std::string normalize_period(std::string& value);

// The codes normalize_site and normalize_period accept, comma-separated.
RAVIK_APP_EXPORT std::string known_sites();
RAVIK_APP_EXPORT std::string known_periods();

// A decimal number of seconds (a fraction allowed) from 0 to `max_seconds`.
RAVIK_APP_EXPORT std::string seconds_problem(const std::string& value, double max_seconds);

// "0 到 <max> 之间的秒数（可带小数）": the range as seconds_problem names it.
RAVIK_APP_EXPORT std::string seconds_range_text(double max_seconds);

// A whole decimal number from `min` to `max`; anything else (no number, a
// fraction, a number outside) is refused with the range in plain words.
RAVIK_APP_EXPORT std::string integer_problem(const std::string& value, std::int64_t min, std::int64_t max);

// "<min> 到 <max> 之间的整数": the range as integer_problem names it.
RAVIK_APP_EXPORT std::string integer_range_text(std::int64_t min, std::int64_t max);

// "all", or a comma-separated list of the collector's trend tab keys
// (blanks around each key allowed); an unknown or empty key is refused with
// the list of known ones.
RAVIK_APP_EXPORT std::string trend_tabs_problem(const std::string& value);

// The collector's trend tab keys, comma-separated: "search,google,...".
RAVIK_APP_EXPORT std::string known_trend_tabs();

}  // namespace ravik::app

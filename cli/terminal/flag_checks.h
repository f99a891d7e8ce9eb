// Checks of the browser commands' flag values, made while the command line
// is parsed, so that input no search could use is refused before a browser
// starts. Each is a CLI11 validator: it answers the empty text for a good
// value, else a message that says what the flag accepts (app/text_checks.h
// makes the checks; these put them on the command line). The ones that put
// a value in its usual form (ASIN, site, period) are given to an option
// with transform(), the others with check().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace ravik::cli {

// One line of visible text: refuses an empty text, one of white space or
// other invisible characters (zero-width spaces, ...) only, and one with a
// line end, a tab or another control character, and one with a
// replacement character (U+FFFD) that stands for text lost in a conversion.
CLI::Validator non_blank_text();

// A search keyword: as non_blank_text, and at most app::kMaxKeywordCharacters characters.
CLI::Validator keyword_text();

// An ASIN, or a product link that names one; the option's value becomes the
// ASIN in upper case.
CLI::Validator asin_text();

// A page address: http:// or https:// with a host.
CLI::Validator web_address();

// One of the collector's site codes (period codes), in any case; the
// option's value becomes the code in lower case.
CLI::Validator site_code();
CLI::Validator period_code();

// One of `choices`, written as there.
CLI::Validator one_of(std::vector<std::string> choices);

// A number of seconds, a fraction allowed, from 0 to `max_seconds`.
CLI::Validator seconds_up_to(double max_seconds);

// A whole decimal number from `min` to `max`; anything else (no number,
// a fraction, a number outside) is refused with the range in plain words.
CLI::Validator integer_in_range(std::int64_t min, std::int64_t max);

// "all", or a comma-separated list of the collector's trend tab keys
// (blanks around each key allowed); an unknown or empty key is refused
// with the list of known ones.
CLI::Validator trend_tab_list();

}  // namespace ravik::cli

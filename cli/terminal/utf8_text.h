// Measuring UTF-8 text for the command's output: columns lined up on a
// terminal, a line cut to the terminal's width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravik::cli {

// The columns a terminal gives `text`: two for each East Asian wide or
// full-width character, one for any other (malformed bytes included).
std::size_t display_width(std::string_view text);

// `text` followed by spaces up to `width` columns (display_width), for
// columns lined up in a table.
std::string padded(const std::string& text, std::size_t width);

// The longest start of `text`, whole characters only, that a terminal gives
// at most `columns` columns (display_width).
std::string_view display_prefix(std::string_view text, std::size_t columns);

}  // namespace ravik::cli

// Measuring UTF-8 text for the command's output: columns lined up on a
// terminal, a line cut to the terminal's width.
#pragma once

#include <cstddef>
#include <string>

#include "app/display_width.h"

namespace ravik::cli {

using app::display_prefix;
using app::display_width;

// `text` followed by spaces up to `width` columns (display_width), for
// columns lined up in a table.
std::string padded(const std::string& text, std::size_t width);

}  // namespace ravik::cli

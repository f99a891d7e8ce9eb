// How wide UTF-8 text shows where characters take columns: a terminal, or a
// spreadsheet's column. East Asian wide and full-width characters take two
// columns, any other character (malformed bytes included) one.
#pragma once

#include <cstddef>
#include <string_view>

#include "ravik/export/app_export.h"

namespace ravik::app {

// The columns `text` takes.
RAVIK_APP_EXPORT std::size_t display_width(std::string_view text);

// The longest start of `text`, whole characters only, that takes at most
// `columns` columns.
RAVIK_APP_EXPORT std::string_view display_prefix(std::string_view text, std::size_t columns);

}  // namespace ravik::app

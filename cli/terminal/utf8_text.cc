/*
 * Pads text with spaces to a column count; wider text is returned uncut.
 */
#include "cli/terminal/utf8_text.h"

namespace ravik::cli {

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t used = display_width(text);
  return text + std::string(used < width ? width - used : 0, ' ');
}

}  // namespace ravik::cli

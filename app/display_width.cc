/*
 * Counts the columns UTF-8 text takes, using ICU. Each code point is decoded with U8_NEXT and
 * weighed by its East Asian width property. display_prefix walks the text the same way but stops
 * before the character that would overflow.
 */
#include "app/display_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ravik::app {
namespace {

// The columns of `code_point` (negative: a malformed byte sequence).
std::size_t character_width(UChar32 code_point) {
  const auto east_asian_width = u_getIntPropertyValue(code_point, UCHAR_EAST_ASIAN_WIDTH);
  return code_point >= 0 && (east_asian_width == U_EA_WIDE || east_asian_width == U_EA_FULLWIDTH) ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 code_point = 0;
    // U8_NEXT moves `at` past one character or one malformed sequence, so the loop always moves
    // forward.
    U8_NEXT(text.data(), at, length, code_point);
    width += character_width(code_point);
  }
  return width;
}

std::string_view display_prefix(std::string_view text, std::size_t columns) {
  std::size_t width = 0;
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    int32_t next = at;
    UChar32 code_point = 0;
    U8_NEXT(text.data(), next, length, code_point);
    width += character_width(code_point);
    // For "中文" and 3 columns, 中 brings the width to 2 and 文 to 4, so the prefix is "中". With 0
    // columns the prefix is empty.
    if (width > columns) break;
    at = next;
  }
  return text.substr(0, static_cast<std::size_t>(at));
}

}  // namespace ravik::app

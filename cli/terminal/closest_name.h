// The known name a mistyped one most likely meant, for the hint of a usage
// error ("是否想用 --keyword？").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ravik::cli {

// The edits that turn `from` into `to`: a character added, left out or
// changed, or two neighbours swapped, each one edit (bytes are compared).
std::size_t edit_distance(std::string_view from, std::string_view to);

// The first of `known` closest to `typed`, when it is a likely typo of it:
// at most one edit away for a name of up to four characters, two for up
// to eight, three for a longer one. Empty when none is that close.
std::string closest_name(std::string_view typed, const std::vector<std::string>& known);

}  // namespace ravik::cli

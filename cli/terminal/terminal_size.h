// The width of the terminal that one of the command's streams shows on.
#pragma once

#include <cstddef>
#include <optional>

namespace ravik::cli {

// The columns of the terminal on descriptor `fd`, asked now (a resized
// window is followed); absent when `fd` is no terminal or the terminal does
// not tell its width.
std::optional<std::size_t> terminal_columns(int fd);

}  // namespace ravik::cli

/*
 * Reads the window size of the terminal on a descriptor through the TIOCGWINSZ ioctl, anew on each
 * call.
 */
#include "cli/terminal/terminal_size.h"

#include <sys/ioctl.h>

namespace ravik::cli {

std::optional<std::size_t> terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(size.ws_col);
}

}  // namespace ravik::cli

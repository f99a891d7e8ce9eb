// The pieces of showing a trace that need no process: reading the viewer
// server's address from its output and the command line of the window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravik::app::detail {

// The address in the driver's "Listening on http://..." line of `output`,
// once that line is complete; none before.
std::optional<std::string> viewer_address_in(std::string_view output);

// True when a window can be opened: DISPLAY or WAYLAND_DISPLAY is set and
// not empty.
bool has_display();

// The Chromium command line that shows `address` in an app window on
// `profile`, with no traffic of its own beyond loopback.
std::vector<std::string> viewer_window_command(const std::string& chromium, const std::string& address,
                                               const std::filesystem::path& profile);

}  // namespace ravik::app::detail

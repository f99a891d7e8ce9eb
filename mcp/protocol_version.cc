/*
 * Checks a requested MCP revision against the three the server speaks, and answers initialize with
 * the requested string when it is spoken, otherwise with the newest.
 */
#include "mcp/protocol_version.h"

#include <algorithm>
#include <array>

namespace ravik::mcp {

bool speaks_protocol_version(std::string_view version) {
  constexpr std::array<std::string_view, 3> kSpoken{kLatestProtocolVersion, "2025-06-18", "2025-03-26"};
  return std::ranges::find(kSpoken, version) != kSpoken.end();
}

std::string negotiate_protocol_version(const Json& requested) {
  if (requested.is_string() && speaks_protocol_version(requested.get_ref<const std::string&>())) {
    return requested.get<std::string>();
  }
  return kLatestProtocolVersion;
}

}  // namespace ravik::mcp

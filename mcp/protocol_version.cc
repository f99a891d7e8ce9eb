#include "mcp/protocol_version.h"

#include <array>
#include <string_view>

namespace ravik::mcp {

std::string negotiate_protocol_version(const Json& requested) {
  constexpr std::array<std::string_view, 3> kSpoken{kLatestProtocolVersion, "2025-06-18", "2025-03-26"};
  if (requested.is_string()) {
    for (const std::string_view version : kSpoken) {
      if (requested.get_ref<const std::string&>() == version) return std::string(version);
    }
  }
  return kLatestProtocolVersion;
}

}  // namespace ravik::mcp

// Which MCP revision the server speaks with a client.
#pragma once

#include <string>
#include <string_view>

#include "ravik/json.h"

namespace ravik::mcp {

// The newest revision the server speaks.
inline constexpr const char* kLatestProtocolVersion = "2025-11-25";

// Whether the server speaks `version` ("2025-11-25", "2025-06-18",
// "2025-03-26").
bool speaks_protocol_version(std::string_view version);

// The revision to answer an initialize request that asked for `requested`:
// that one when the server speaks it, else the newest, and the client decides whether it goes on.
std::string negotiate_protocol_version(const Json& requested);

}  // namespace ravik::mcp

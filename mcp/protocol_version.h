// Which MCP revision the server speaks with a client.
#pragma once

#include <string>

#include "ravik/json.h"

namespace ravik::mcp {

// The newest revision the server speaks.
inline constexpr const char* kLatestProtocolVersion = "2025-11-25";

// The revision to answer an initialize request that asked for `requested`:
// that one when the server speaks it ("2025-11-25", "2025-06-18",
// "2025-03-26"), else the newest, and the client decides whether it goes on.
std::string negotiate_protocol_version(const Json& requested);

}  // namespace ravik::mcp

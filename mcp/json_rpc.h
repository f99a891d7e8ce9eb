// The JSON-RPC 2.0 messages the server sends: answers, errors and
// notifications, and the error codes it uses (JSON-RPC's own and MCP's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ravik/json.h"

namespace ravik::mcp::json_rpc {

inline constexpr int kParseError = -32700;      // the line is not JSON
inline constexpr int kInvalidRequest = -32600;  // JSON, but no request the server takes now
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;  // MCP: resources/read of an unknown URI

// {"jsonrpc": "2.0", "id": id, "result": result}.
Json result(const Json& id, Json result);

// {"jsonrpc": "2.0", "id": id, "error": {"code", "message"[, "data"]}}; `id`
// null when the request's own could not be read.
Json error(const Json& id, int code, const std::string& message, const Json& data = nullptr);

// {"jsonrpc": "2.0", "method": method, "params": params}.
Json notification(const std::string& method, Json params);

// A message as the text sent: compact, with text that is not UTF-8 (a
// site's) written with replacement characters rather than failing.
std::string text(const Json& message);

// The deepest nesting of arrays and objects in a JSON text, strings
// skipped; read before parsing, so that no deep message reaches code that
// recurses over it.
std::size_t nesting_depth(std::string_view text);

}  // namespace ravik::mcp::json_rpc

/*
 * Builds JSON-RPC 2.0 envelopes and serializes them, and measures nesting in a single pass over
 * the raw text before any parse.
 */
#include "mcp/json_rpc.h"

#include <algorithm>
#include <utility>

namespace ravik::mcp::json_rpc {

Json result(const Json& id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

Json error(const Json& id, int code, const std::string& message, const Json& data) {
  Json body{{"code", code}, {"message", message}};
  // A null data is left out, so the error object has only code and message.
  if (!data.is_null()) body["data"] = data;
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(body)}};
}

Json notification(const std::string& method, Json params) {
  return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

std::string text(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // An escape skips the next character, so an escaped quote inside a string does not end it.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace ravik::mcp::json_rpc

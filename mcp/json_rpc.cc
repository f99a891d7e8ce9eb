#include "mcp/json_rpc.h"

#include <utility>

namespace ravik::mcp::json_rpc {

Json result(const Json& id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

Json error(const Json& id, int code, const std::string& message, const Json& data) {
  Json body{{"code", code}, {"message", message}};
  if (!data.is_null()) body["data"] = data;
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(body)}};
}

Json notification(const std::string& method, Json params) {
  return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace ravik::mcp::json_rpc

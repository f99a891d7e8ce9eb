/*
 * Parses each input line and routes it. Lines that are oversized, too deeply nested or not JSON
 * get a JSON-RPC error with a null id, and blank lines are dropped. Objects with result or error
 * but no method answer the server's own questions. Notifications go to handle_notification, and
 * requests go through answer(), whose RequestError becomes a JSON-RPC error carrying the request's
 * id. initialize must come first and only once, and it records whether the client takes forms;
 * tools/call answers lookups and exports at once and queues browser tools, whose answer comes
 * later.
 */
#include "mcp/session.h"

#include <exception>
#include <string_view>

#include "mcp/export_tool.h"
#include "mcp/json_rpc.h"
#include "mcp/lookup_tools.h"
#include "mcp/protocol_version.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_result.h"
#include "ravik/error.h"
#include "ravik/version.h"

namespace ravik::mcp {
namespace {

// A JSON-RPC error as the answer of a request.
class RequestError : public std::runtime_error {
 public:
  RequestError(int code, const std::string& message, Json data = nullptr)
      : std::runtime_error(message), code_(code), data_(std::move(data)) {}
  int code() const { return code_; }
  const Json& data() const { return data_; }

 private:
  int code_;
  Json data_;
};

// True for an empty line as well; only spaces, tabs and carriage returns count as blank, so a bare
// CRLF line end is skipped.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r") == std::string_view::npos; }

// A request id MCP allows: a string or a whole number.
bool is_request_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

// Whether an initialize request's client can show a form to its user:
// "elicitation": {} (form by default) or with "form" in it.
bool can_elicit_forms(const Json& params) {
  const Json capabilities = params.value("capabilities", Json::object());
  if (!capabilities.is_object()) return false;
  const Json elicitation = capabilities.value("elicitation", Json());
  // A capabilities or elicitation value that is not an object means no forms: {"elicitation": {}}
  // and {"elicitation": {"form": {}}} give true, {"elicitation": {"url": {}}} gives false.
  return elicitation.is_object() && (elicitation.empty() || elicitation.contains("form"));
}

Json initialize_result(const Json& params) {
  return Json{{"protocolVersion", negotiate_protocol_version(params.value("protocolVersion", Json()))},
              {"capabilities", {{"tools", {{"listChanged", false}}}, {"resources", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", "ravik"}, {"title", "ravik 卖家工具"}, {"version", version::get_version()}}},
              {"instructions",
               "卖家精灵关键词采集与 Rufus 题库。浏览器工具同一时间只运行一个；结果的完整数据在运行目录的 "
               "result.json 中，可用 resources/read 读取。受阻时请在终端执行 ravik seller-sprite login。"}};
}

}  // namespace

void Session::handle(const InputLine& line) {
  // A line cut at the limit is refused before its text is looked at; kMaxLineBytes >> 20 turns the
  // byte limit into whole MiB for the message.
  if (line.too_long) {
    outbox_.send(json_rpc::error(nullptr, json_rpc::kInvalidRequest,
                                 "消息超过 " + std::to_string(kMaxLineBytes >> 20) + " MiB 的上限，未读取"));
    return;
  }
  if (is_blank(line.text)) return;
  // Depth is measured on the raw text, so a message nested too deeply is refused without ever
  // being parsed.
  if (json_rpc::nesting_depth(line.text) > kMaxNesting) {
    outbox_.send(json_rpc::error(nullptr, json_rpc::kInvalidRequest,
                                 "消息嵌套超过 " + std::to_string(kMaxNesting) + " 层，未读取"));
    return;
  }
  // Parsed without exceptions: bad JSON yields a discarded value, answered as a parse error with a
  // null id because no id could be read.
  const Json message = Json::parse(line.text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    outbox_.send(json_rpc::error(nullptr, json_rpc::kParseError, "不是合法的 JSON 消息"));
    return;
  }
  handle_message(message);
}

void Session::handle_message(const Json& message) {
  if (!message.is_object()) {
    const char* what = message.is_array() ? "不支持批量消息：每行一条 JSON-RPC 消息" : "消息须为 JSON 对象";
    outbox_.send(json_rpc::error(nullptr, json_rpc::kInvalidRequest, what));
    return;
  }
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  // An id of the wrong type still marks the message as a request, but any error for it goes out
  // with a null id, since that id cannot be echoed back.
  const Json reply_id = has_id && is_request_id(*id) ? *id : Json();
  const auto method = message.find("method");
  // No method but a result or error means the client is answering a question the server asked;
  // take_answer deals with it and handle_message sends nothing itself.
  if (method == message.end() && (message.contains("result") || message.contains("error"))) {
    user_questions_.take_answer(message);
    return;
  }
  if (message.value("jsonrpc", Json()) != "2.0" || method == message.end() || !method->is_string() ||
      (has_id && !is_request_id(*id))) {
    outbox_.send(
        json_rpc::error(reply_id, json_rpc::kInvalidRequest,
                        "不是 JSON-RPC 2.0 消息（须有 \"jsonrpc\": \"2.0\"、文本的 method，id 为文本或整数）"));
    return;
  }
  // Absent params count as an empty object; params that are present but not an object are refused
  // below for requests, while notifications receive them as they are.
  const Json params = message.value("params", Json::object());
  if (!has_id) {
    handle_notification(method->get<std::string>(), params);
    return;
  }
  try {
    if (!params.is_object()) throw RequestError(json_rpc::kInvalidParams, "params 须为 JSON 对象");
    // An empty result means a browser tool was queued; its answer does not come from here.
    std::optional<Json> result = answer(*id, method->get<std::string>(), params);
    if (result) outbox_.send(json_rpc::result(*id, std::move(*result)));
  } catch (const RequestError& error) {
    outbox_.send(json_rpc::error(*id, error.code(), error.what(), error.data()));
  } catch (...) {
    outbox_.send(json_rpc::error(*id, json_rpc::kInternalError, failure_report(std::current_exception())));
  }
}

void Session::handle_notification(const std::string& method, const Json& params) {
  // The request to cancel is named by requestId; a notification without a valid one is ignored, as
  // are all other notifications.
  if (method == "notifications/cancelled" && params.is_object()) {
    const Json request_id = params.value("requestId", Json());
    if (is_request_id(request_id)) browser_calls_.cancel(outbox_, request_id);
  }
  // notifications/initialized and any other notification need nothing.
}

std::optional<Json> Session::answer(const Json& id, const std::string& method, const Json& params) {
  if (method == "ping") return Json::object();
  if (method == "initialize") {
    if (initialized_) throw RequestError(json_rpc::kInvalidRequest, "已经初始化过");
    initialized_ = true;
    client_elicits_ = can_elicit_forms(params);
    return initialize_result(params);
  }
  // ping and initialize are the only methods answered before initialize.
  if (!initialized_) throw RequestError(json_rpc::kInvalidRequest, "服务器尚未初始化：请先发送 initialize 请求");
  if (method == "tools/list") return tools_listing();
  if (method == "tools/call") return call_tool(id, params);
  if (method == "resources/list") return run_files_.list();
  if (method == "resources/read") {
    const Json uri = params.value("uri", Json());
    if (!uri.is_string()) throw RequestError(json_rpc::kInvalidParams, "resources/read 须有文本的 uri");
    try {
      return run_files_.read(uri.get<std::string>());
    } catch (const ResourceNotFound& error) {
      throw RequestError(json_rpc::kResourceNotFound, error.what(), Json{{"uri", uri}});
    }
  }
  throw RequestError(json_rpc::kMethodNotFound, "未知方法 " + method);
}

std::optional<Json> Session::call_tool(const Json& id, const Json& params) {
  const Json name = params.value("name", Json());
  if (!name.is_string()) throw RequestError(json_rpc::kInvalidParams, "tools/call 须有文本的 name");
  const ToolDefinition* tool = find_tool(name.get<std::string>());
  if (tool == nullptr) throw RequestError(json_rpc::kInvalidParams, "未知工具 " + name.get<std::string>());
  const Json arguments = params.value("arguments", Json::object());
  if (tool->kind == ToolKind::lookup) return run_lookup(tool->name, arguments);
  if (tool->kind == ToolKind::export_tables) return run_export_tool(arguments, run_files_);
  // Two unfinished browser calls from this client may not share an id, since
  // notifications/cancelled finds a call by client and id.
  if (browser_calls_.has(outbox_, id)) throw RequestError(json_rpc::kInvalidRequest, "请求 ID 与一个未结束的请求重复");
  BrowserCall call{.client = &outbox_, .id = id, .tool = tool};
  // The question channel is attached only when initialize declared form elicitation.
  if (client_elicits_) call.user_questions = &user_questions_;
  // Bad arguments become a tool error result rather than a JSON-RPC error, so the agent reads the
  // message; the call is then not queued.
  try {
    call.arguments = read_browser_arguments(arguments, tool->groups);
  } catch (const ArgumentError& error) {
    return tool_error(std::string("错误：") + error.what());
  }
  const Json meta = params.value("_meta", Json::object());
  // A progress token is kept only when it is a string or a whole number, the same types as a
  // request id; any other token is dropped silently.
  if (meta.is_object() && meta.contains("progressToken") && is_request_id(meta["progressToken"])) {
    call.progress_token = meta["progressToken"];
  }
  browser_calls_.enqueue(std::move(call));
  return std::nullopt;
}

}  // namespace ravik::mcp

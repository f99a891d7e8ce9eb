/*
 * Shapes tools/call results. A success carries its text plus the structured result twice, as
 * structuredContent and as compact JSON text in content. An error carries only its message and,
 * when one is given, structuredContent.
 */
#include "mcp/tool_result.h"

#include <utility>

namespace ravik::mcp {
namespace {

Json text_content(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }

}  // namespace

// dump(-1) writes compact JSON, and the replace handler writes invalid UTF-8 as replacement
// characters instead of throwing.
Json tool_result(const std::string& text, Json structured) {
  // Clients that read only the content still get the structured result.
  Json content =
      Json::array({text_content(text), text_content(structured.dump(-1, ' ', false, Json::error_handler_t::replace))});
  return Json{{"content", std::move(content)}, {"structuredContent", std::move(structured)}, {"isError", false}};
}

Json tool_error(const std::string& message, Json structured) {
  Json result{{"content", Json::array({text_content(message)})}, {"isError", true}};
  if (!structured.is_null()) result["structuredContent"] = std::move(structured);
  return result;
}

}  // namespace ravik::mcp

// The results of tools/call: a text for the agent to read, the structured
// result beside it when the tool has one, and the error result of a tool
// that could not do its job (isError), which the agent reads as it reads
// any result.
#pragma once

#include <string>

#include "ravik/json.h"

namespace ravik::mcp {

// {"content": [{"type": "text", "text": text}, the structured result as
// JSON text], "structuredContent": structured, "isError": false}.
Json tool_result(const std::string& text, Json structured);

// {"content": [{"type": "text", "text": message}], "isError": true}, with
// `structured` as structuredContent when it is not null.
Json tool_error(const std::string& message, Json structured = nullptr);

}  // namespace ravik::mcp

// The tools the server offers: for each its name, its listing for
// tools/list (title, description, input and output schema, annotations)
// and how it runs: a lookup answers at once, a browser tool waits for the
// browser (one at a time) and runs the collection or the doctor of app/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/collection_run.h"
#include "ravik/json.h"

namespace ravik::mcp {

// A lookup and the export answer at once; the others are browser tools.
enum class ToolKind { lookup, export_tables, collection, doctor, batch };

struct ToolDefinition {
  std::string name{};
  ToolKind kind = ToolKind::lookup;
  app::CollectorOperation operation = app::CollectorOperation::collect;  // of a collection
  std::string command{};  // the command it runs, as the summary names it ("collect")
  unsigned groups = 0;    // of a browser tool: its ArgumentGroup bits
  Json listing{};         // as tools/list shows it
};

// Every tool, in the order tools/list shows them.
const std::vector<ToolDefinition>& tool_definitions();

// The tool named `name`, or null.
const ToolDefinition* find_tool(std::string_view name);

// The result of tools/list: {"tools": [listing, ...]}.
Json tools_listing();

}  // namespace ravik::mcp

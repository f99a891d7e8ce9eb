// The tools that answer at once, without a browser, even while a browser
// tool runs: the SellerSprite API scenarios, the request a scenario makes,
// and the Rufus question bank, each the same data as its command prints.
#pragma once

#include <string>
#include <vector>

#include "ravik/json.h"

namespace ravik::mcp {

struct LookupTool {
  std::string name;
  std::string title;
  std::string description;
  Json input_schema;
  Json output_schema;
};

std::vector<LookupTool> lookup_tools();

// The tool result of the lookup `name` (one of lookup_tools()) for
// `arguments`: bad arguments, or what the lookup refuses, give an error
// result with the command's message.
Json run_lookup(const std::string& name, const Json& arguments);

}  // namespace ravik::mcp

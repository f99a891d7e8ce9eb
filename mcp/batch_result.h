// A batch's outcome as an agent reads it: the batch's summary as the
// command prints it (run directory, results file, counts by status, why it
// stopped, and its items), the items capped at kMaxListedItems, with a
// short text and what to do when the site blocked it.
#pragma once

#include <string>
#include <vector>

#include "app/batch_summary.h"
#include "ravik/json.h"

namespace ravik::mcp {

inline constexpr std::size_t kMaxListedItems = 100;

// The summary's keys with "status", "capped" and "summary" (the text, with
// `notices` first: items given twice, result lines passed over).
Json batch_content(const app::BatchOutcome& outcome, const std::vector<std::string>& notices);

// The JSON schema of batch_content.
Json batch_output_schema();

}  // namespace ravik::mcp

// A collection run's outcome as an agent reads it: the status, the run
// directory, the missing sections and error records, and per record list
// the number of records with its first rows. An agent's context is small:
// the rows are capped (kRowsPerList rows a list, and fewer when the whole
// would pass kMaxStructuredBytes), and "capped" says when something was
// left out; the whole result stays in the run's result.json.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/outcome.h"
#include "ravik/json.h"

namespace ravik::mcp {

inline constexpr std::size_t kRowsPerList = 5;
inline constexpr std::size_t kMaxErrorRecords = 20;
inline constexpr std::size_t kMaxStructuredBytes = 64 * 1024;

struct CollectionReport {
  std::string command{};  // the command's name, e.g. "collect"
  app::OutcomeStatus status = app::OutcomeStatus::failed;
  const Json* result = nullptr;  // absent when the operation failed
  std::string run_dir{};
  std::optional<std::string> result_file{};
  std::string failure{};  // why it failed, in the command's words; empty when it did not
  bool headless = true;
};

// {"status", "run_dir", "result_file", "missing_sections", "errors",
// "sections": [{"section", "list", "records", "first_rows"}], "capped",
// "summary"[, "logged_in"]}.
Json collection_content(const CollectionReport& report);

// The JSON schema of collection_content.
Json collection_output_schema();

}  // namespace ravik::mcp

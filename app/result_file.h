// The result file of a collection run (run_layout::kResultFile): the
// collector's result dictionary as indented JSON text, the same text a
// front end shows, kept for later reading (the export).
#pragma once

#include <filesystem>
#include <string>

#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

// Indented UTF-8 JSON text with non-ASCII characters left unescaped; bytes
// that are not valid UTF-8 inside strings become U+FFFD instead of failing.
RAVIK_APP_EXPORT std::string to_pretty_json(const Json& value);

// Writes `result` as to_pretty_json and a line end to the result file of
// `run_dir`, replacing it whole, and answers the file's path. Throws
// std::runtime_error naming the file, with the system's reason as its cause.
RAVIK_APP_EXPORT std::filesystem::path save_result_file(const std::filesystem::path& run_dir, const Json& result);

}  // namespace ravik::app

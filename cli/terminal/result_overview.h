// A collector result as a person at a terminal reads it, in place of its
// JSON: each section with its record count and the first rows of its main
// record list in a few columns, the trend rows and tabs, the other entries
// in a line each, and where the run's files are. Every line but those of
// a path fits the terminal's width, Chinese text counted two columns a
// character.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ravik/json.h"

namespace ravik::cli {

// Where a run keeps what it wrote.
struct RunPlaces {
  std::filesystem::path run_dir;                     // empty: the operation writes no files (login)
  std::optional<std::filesystem::path> result_file;  // the result as JSON, when it was kept
};

// The overview of `result` in lines of at most `columns` columns (a path
// is kept whole), each ending with a line end: the sections and entries in the result's order
// (the status entries "files", "captcha_required", "logged_in",
// "missing_sections" and "errors" are the summary's), then the result
// file and, when the result holds record lists, the export command.
std::string result_overview(const Json& result, const RunPlaces& places, std::size_t columns);

// "ravik seller-sprite export RUN_DIR": the command that turns the run's
// record lists into spreadsheets.
std::string export_command(const std::filesystem::path& run_dir);

}  // namespace ravik::cli

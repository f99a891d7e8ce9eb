// Exporting the record lists of a run directory (a single run's result.json
// or a batch's results.jsonl) as CSV files or one Excel workbook: finds the
// tables, names the files, puts them in place without harming what stands
// there, and answers what was written and what was passed over.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "ravik/export/app_export.h"

namespace ravik::app {

enum class ExportFormat { csv, xlsx };

struct ExportRequest {
  std::filesystem::path run_dir;
  // Absent: the one `out` names (format_for_out).
  std::optional<ExportFormat> format{};
  // Where the files go. csv: a directory (made if missing) for one file per
  // table, or a path ending in .csv for one table as that file (several:
  // each as <stem>_<table>.csv beside it). xlsx: the workbook, or an
  // existing directory (whose name does not end in .xlsx) to hold
  // <run directory's name>.xlsx. Empty: RUN_DIR/export for csv,
  // RUN_DIR/export/<run directory's name>.xlsx for xlsx.
  std::filesystem::path out{};
};

// The format an `out` without a format asks for: xlsx for a name ending in
// .xlsx, csv for one ending in .csv, an existing directory, a name without
// an extension and the empty path; nullopt for any other extension. The
// extension in any case.
RAVIK_APP_EXPORT std::optional<ExportFormat> format_for_out(const std::filesystem::path& out);

// A part of the results that holds no records, and why: e.g. "files",
// "没有 data 项"; `results` counts the results in which it was so.
struct SkippedPart {
  std::string part;
  std::string reason;
  std::size_t results = 0;
};

// One table found in the results and where it went.
struct ExportedTable {
  std::string name;
  std::size_t rows = 0;
  std::filesystem::path file{};  // empty until written
  std::string sheet{};           // the workbook's sheet; empty for csv
};

struct ExportOutcome {
  // completed; partial when results of the batch were passed over (see
  // `notices`); failed when `failure` is set.
  OutcomeStatus status = OutcomeStatus::failed;
  // Why nothing or not everything was written: no run directory, no
  // results, no record lists, a file that could not be put in place. Its
  // nested exceptions are the causes.
  std::exception_ptr failure{};
  std::vector<std::string> notices{};   // results and trend files passed over, and why
  std::size_t result_count = 0;         // results the tables were made of
  std::vector<ExportedTable> tables{};  // in the order their entries first appear
  std::vector<SkippedPart> skipped{};   // in first-seen order

  // The files written, each once, in the tables' order.
  [[nodiscard]] RAVIK_APP_EXPORT std::vector<std::filesystem::path> files() const;
};

// Reads the results in `request.run_dir` and writes their tables. Every
// output file is checked before any is written and the set is put in place
// whole, so a failure leaves the old files as they were. Never throws: a
// failure is the outcome's.
[[nodiscard]] RAVIK_APP_EXPORT ExportOutcome export_run(const ExportRequest& request);

}  // namespace ravik::app

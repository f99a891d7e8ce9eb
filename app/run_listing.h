// The past runs in a runs folder (the folder collect and batch make their
// run directories in without --run-dir), newest first: each run directory's
// run record (run_record.h) and the records per table of its result, for
// a front end to list.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_record.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

struct ListedRun {
  std::filesystem::path folder;
  // The run directory's record; a directory without one that can be read
  // (made by an older version, or its run.json damaged) is listed from its
  // result alone: command "batch" for a batch's results, else empty, status
  // from the result, started_at the result file's modification time.
  RunRecord record;
  bool from_record = true;  // false when `record` was pieced together from the result
  // Records per table of result.json, as the export finds them (the
  // export's table names); empty for a batch and a run without a result.
  std::vector<std::pair<std::string, std::size_t>> records{};
};

struct RunListing {
  std::vector<ListedRun> runs;  // newest first (by started_at, then folder name)
  // Folders with neither a run record nor a result, which are left out.
  std::size_t skipped = 0;
};

// The runs in `runs_folder`, each a directory directly inside it. Throws
// std::runtime_error naming the folder when it is missing or cannot be read.
RAVIK_APP_EXPORT RunListing list_runs(const std::filesystem::path& runs_folder);

// `run` as JSON: {"folder", "started_at", "finished_at", "command",
// "keyword" / "asin" / "url", "site", "period", "status", "version",
// "records": {table: count}, and for a batch "items" and "counts"}, the
// fields of the record as run.json has them; "recorded": false for a run
// pieced together from its result.
RAVIK_APP_EXPORT Json listed_run_json(const ListedRun& run);

}  // namespace ravik::app

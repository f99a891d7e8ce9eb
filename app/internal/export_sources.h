// Reading the results a run directory holds, for the exporter.
//
// A single browser command keeps the result dictionary it printed in
// RUN_DIR/result.json. A batch appends one line to RUN_DIR/results.jsonl as
// each item finishes, a JSON object on one line ending in "\n":
//
//   {"index": 2,
//    "item": {"keyword": "yoga mat", "site": "us", ...},
//    "status": "completed",
//    "result": {...},
//    "duration_s": 41.7}
//
//   "index"       the item's number in the batch, from 1 (its folder is
//                 RUN_DIR/items/NNN_<keyword or ASIN>); a resumed batch
//                 appends a new line for an item it ran again, the last
//                 line of an item is its current state.
//   "item"        what the item was asked for: "keyword" (or "asin" for a
//                 keyword reverse), "site", and whatever else it was given.
//   "status"      "completed", "incomplete", "blocked" or "failed".
//   "result"      the collector's result dictionary, as the single commands
//                 print it; absent when the item failed without one.
//   "error"       absent when there is a result; else {"message": ...,
//                 "causes": [...]}, what went wrong.
//   "duration_s"  the seconds the item took, a number.
//
// Lines are appended whole and flushed before the next item starts, so only
// the last line can be torn, by a batch that was killed while writing it.
// read_results (batch_results.h) reads the file for both resume and export,
// with the same rules.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/internal/export_tables.h"

namespace ravik::app {

struct RunResults {
  std::filesystem::path file;         // the file that was read
  std::vector<ExportSource> sources;  // in the file's order, each result followed by its trend responses
  std::size_t result_count = 0;       // the results among the sources
  std::vector<std::string> notices;   // lines and trend files that were passed over, and why
};

// The results of the run in `run_dir`: results.jsonl when it is there, one
// source per item, from its last line when that has a "result" (a line
// replaced by a later one of the same "index", and a last line without a
// result, are passed over with a notice, as are the lines read_results
// does not take), led by the item's "item.keyword", "item.asin" and
// "item.site" cells (those it has); else result.json as one source, led by
// the same cells of the keyword or ASIN and site that its run record
// (run.json) names, without them when it has none. Each result is followed by the sources of its trend responses
// (take_trend_sources), which only reads files inside `run_dir`. Throws std::runtime_error naming the directory or file
// when the directory or both files are missing, a file cannot be read, or result.json is not a JSON object.
RunResults read_run_results(const std::filesystem::path& run_dir);

}  // namespace ravik::app

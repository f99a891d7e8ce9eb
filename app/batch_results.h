// The record of a batch run in its results file (run_layout::kResultsFile,
// "results.jsonl"): one line per finished item, appended whole and on disk
// before the next item starts, read back to resume the run and to export
// it.
//
// The format, as ResultsLog writes it: each line is a JSON object on one
// line ending in "\n",
//
//   {"index": 2,
//    "item": {"keyword": "yoga mat", "site": "us", ...},
//    "status": "completed",
//    "result": {...},
//    "duration_s": 41.7}
//
//   "index"       the item's number in the batch, from 1 (its folder is
//                 RUN_DIR/items/NNN_<keyword or ASIN>, see item_folder); a
//                 resumed batch appends a new line for an item it ran
//                 again, the last line of an item is its current state.
//   "item"        what the item was asked for (job_record): "keyword" (or
//                 "asin" for a keyword reverse), "site", and whatever else
//                 it was given.
//   "status"      "completed", "incomplete", "blocked" or "failed".
//   "result"      the collector's result dictionary, as the single commands
//                 print it; absent when the item failed without one.
//   "error"       absent when there is a result; else {"message": ...,
//                 "causes": [...]}, what went wrong.
//   "duration_s"  the seconds the item took, a number.
//
// Only the last line can be torn, by a batch that was killed while writing
// it. read_results reads the file for both resume and export, with the same
// rules.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_jobs.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

// How an item ended: "completed", "incomplete", "blocked" or "failed".
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kIncomplete = "incomplete";
inline constexpr std::string_view kBlocked = "blocked";
inline constexpr std::string_view kFailed = "failed";

// The status of an item whose flow answered `result`, as
// collection_status decides it: blocked, incomplete for a partial one, or
// completed.
RAVIK_APP_EXPORT std::string_view status_of_result(const Json& result);

// The line of item number `index` (1-based) asked for as `item` whose flow
// answered `result`.
RAVIK_APP_EXPORT Json result_line(std::size_t index, const Json& item, const Json& result, double duration_s);

// The line of item number `index` whose flow failed with `failure`: status
// "failed" and "error" {"message", "causes"}.
RAVIK_APP_EXPORT Json failure_line(std::size_t index, const Json& item, std::exception_ptr failure, double duration_s);

// One line of the results that follows their format.
struct ResultsEntry {
  std::size_t line_number = 0;   // from 1
  std::size_t index = 0;         // the item's number, from 1
  Json item{};                   // an object with a text "keyword" or "asin"
  std::string subject{};         // that keyword, else that ASIN
  std::string status{};          // kCompleted, kIncomplete, kBlocked or kFailed
  std::optional<Json> result{};  // an object; absent only when the item failed
  // Why the item did not complete, in one line: a failed item's error
  // message, else the messages of its result's error records; empty for a
  // completed item and one that tells no reason.
  std::string reason{};
};

// What a results file holds.
struct ResultsRecord {
  std::vector<ResultsEntry> entries;  // in the file's order
  // The lines passed over, each "results.jsonl 第 N 行：<what is wrong>，已跳过".
  std::vector<std::string> notices;
};

// Reads `file`, with the one set of rules that resume and export share. A
// line is taken when it is UTF-8 text, a JSON object, with a positive whole
// "index", an "item" object with a text "keyword" or "asin", a known
// "status", and a "result" object (which only a failed line may lack); any
// other line is passed over with a notice that says what is wrong with it
// (a torn last line among them), a blank line without one. An absent file
// holds nothing. Throws std::runtime_error naming the file when it cannot
// be read.
RAVIK_APP_EXPORT ResultsRecord read_results(const std::filesystem::path& file);

// The last entry of each item number in `record`.
RAVIK_APP_EXPORT std::map<std::size_t, const ResultsEntry*> latest_entries(const ResultsRecord& record);

// The status of the last entry of each item number in `record`.
RAVIK_APP_EXPORT std::map<std::size_t, std::string> latest_statuses(const ResultsRecord& record);

// The reason of the last entry of each item number in `record` that gives one.
RAVIK_APP_EXPORT std::map<std::size_t, std::string> latest_reasons(const ResultsRecord& record);

// Throws std::runtime_error when an entry of `record`, read from
// `results_file`, was not made for the job that `jobs` (read from
// `jobs_file`) has at its item number: the job list was changed after that
// item ran, and what the entry records does not belong to the job there.
RAVIK_APP_EXPORT void require_entries_of_jobs(const ResultsRecord& record, const std::vector<BatchJob>& jobs,
                                              const std::filesystem::path& results_file,
                                              const std::filesystem::path& jobs_file);

// The results file open for appending.
class RAVIK_APP_EXPORT ResultsLog {
 public:
  // Opens `file`, creating it. A last line without its line end, torn by a
  // run that was killed while writing it, is cut off first, so that the
  // next line starts on a line of its own. Throws std::runtime_error naming
  // the file.
  explicit ResultsLog(std::filesystem::path file);
  ~ResultsLog();
  ResultsLog(const ResultsLog&) = delete;
  ResultsLog& operator=(const ResultsLog&) = delete;

  // Writes `line` as compact JSON and a line end in one write and waits
  // until it is on disk. Throws std::runtime_error naming the file.
  void append(const Json& line);

 private:
  std::filesystem::path file_;
  int descriptor_ = -1;
};

}  // namespace ravik::app

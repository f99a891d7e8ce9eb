// The record of a batch run in RUN_DIR/results.jsonl: one line per finished
// item, appended whole and on disk before the next item starts (the line
// format is described in export_sources.h), read back to resume the run.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_jobs.h"
#include "ravik/json.h"

namespace ravik::cli {

// How an item ended: "completed", "incomplete", "blocked" or "failed".
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kIncomplete = "incomplete";
inline constexpr std::string_view kBlocked = "blocked";
inline constexpr std::string_view kFailed = "failed";

// The status of an item whose flow answered `result`: blocked when the
// site stood in the way, incomplete when sections are missing, else
// completed (as the single commands' exit status tells them apart).
std::string_view status_of_result(const Json& result);

// The line of item number `index` (1-based) asked for as `item` whose flow
// answered `result`.
Json result_line(std::size_t index, const Json& item, const Json& result, double duration_s);

// The line of item number `index` whose flow failed with `failure`: status
// "failed" and "error" {"message", "causes"}.
Json failure_line(std::size_t index, const Json& item, std::exception_ptr failure, double duration_s);

// One line of the results that follows their format.
struct ResultsEntry {
  std::size_t line_number = 0;  // from 1
  std::size_t index = 0;        // the item's number, from 1
  Json item{};                   // an object with a text "keyword" or "asin"
  std::string subject{};         // that keyword, else that ASIN
  std::string status{};          // kCompleted, kIncomplete, kBlocked or kFailed
  std::optional<Json> result{};  // an object; absent only when the item failed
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
ResultsRecord read_results(const std::filesystem::path& file);

// The last entry of each item number in `record`.
std::map<std::size_t, const ResultsEntry*> latest_entries(const ResultsRecord& record);

// The status of the last entry of each item number in `record`.
std::map<std::size_t, std::string> latest_statuses(const ResultsRecord& record);

// Throws std::runtime_error when an entry of `record`, read from
// `results_file`, was not made for the job that `jobs` (read from
// `jobs_file`) has at its item number: the job list was changed after that
// item ran, and what the entry records does not belong to the job there.
void require_entries_of_jobs(const ResultsRecord& record, const std::vector<BatchJob>& jobs,
                             const std::filesystem::path& results_file, const std::filesystem::path& jobs_file);

// results.jsonl open for appending.
class ResultsLog {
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

}  // namespace ravik::cli

// The names of the files and folders in a run directory: the one place
// that spells them. The formats of the files are described where they are
// written, in the modules named beside each name.
#pragma once

#include <string_view>

namespace ravik::app::run_layout {

// One operation's result dictionary, as JSON (the collection run).
inline constexpr std::string_view kResultFile = "result.json";
// What the run was asked, when, by which version, and how it ended (the
// run record, run_record.h); a batch has one in its folder and each item's.
inline constexpr std::string_view kRunRecordFile = "run.json";
// A batch's results: one JSON line per finished item, appended as each
// item ends (the batch's results log).
inline constexpr std::string_view kResultsFile = "results.jsonl";
// A batch's items as job records, one JSON line each, written when the
// batch starts and read when it is resumed (batch_operation.h).
inline constexpr std::string_view kJobsFile = "jobs.jsonl";
// The folder of a batch's items, one folder per item inside.
inline constexpr std::string_view kItemsFolder = "items";
// The page, screenshot and error text of a failed flow (the collector's
// failure archive).
inline constexpr std::string_view kFailureFolder = "failure";
// The Playwright trace of the run's operations.
inline constexpr std::string_view kTraceFile = "trace.zip";
// Held while a batch runs in the directory, so no second one runs there.
inline constexpr std::string_view kLockFile = ".lock";

}  // namespace ravik::app::run_layout

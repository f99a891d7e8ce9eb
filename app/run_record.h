// The record of a run in its run directory (run_layout::kRunRecordFile,
// "run.json"): what was asked, when, by which version, and how it ended.
// A run writes it when it starts (status "running", so that a killed run
// still has one) and again when it ends. A single browser command writes it
// beside its result.json, a batch in its directory and in each item's
// folder.
//
//   {"command": "collect",            the command: collect, frequency, keyword-mining,
//                                      keyword-reverse, archive, login-status, batch
//    "keyword": "yoga mat",           the one of keyword, asin and url it was given
//    "site": "us", "period": "30d",   when it has them
//    "started_at": "2026-12-13T11:06:03Z",
//    "finished_at": "2026-12-13T11:06:45Z",   null while running
//    "version": "0.1.0",
//    "status": "completed",           running, completed, partial, blocked, failed, interrupted
//    "items": 12,                     a batch: its item count
//    "counts": {"completed": 10, ...}}  a batch: its items by status
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/domain/models.h"

namespace ravik::app {

// The status of a run that has not ended (or was killed before it could
// say how it ended).
inline constexpr std::string_view kRunningStatus = "running";

struct RunRecord {
  std::string command;
  std::string keyword{};  // at most one of keyword, asin and url is set
  std::string asin{};
  std::string url{};
  std::string site{};
  std::string period{};
  std::string started_at{};   // ISO 8601 UTC
  std::string finished_at{};  // empty while running
  std::string version{};
  std::string status{kRunningStatus};
  std::optional<std::size_t> items{};           // a batch only
  std::map<std::string, std::size_t> counts{};  // a batch only, by item status

  // The keyword, else the ASIN, else the URL; empty when none was given.
  [[nodiscard]] RAVIK_APP_EXPORT const std::string& subject() const;
};

// A record of `command` started now by this version, with the keyword, ASIN
// or URL of `options` (the one that is set) and, for a keyword or an ASIN,
// its site and period.
RAVIK_APP_EXPORT RunRecord start_record(std::string command,
                                        const seller_sprite_legacy::domain::SellerSpriteCollectOptions& options);

// `record` ended now with `status`.
RAVIK_APP_EXPORT RunRecord finish_record(RunRecord record, OutcomeStatus status);

// `time` as ISO 8601 UTC to the second, e.g. "2026-12-13T11:06:03Z".
RAVIK_APP_EXPORT std::string iso_utc(std::chrono::system_clock::time_point time);

RAVIK_APP_EXPORT Json record_json(const RunRecord& record);

// The record `value` holds; nullopt unless it is an object with a text
// "command", "started_at" and "status", and whatever else it has of the
// record's fields of the right type.
RAVIK_APP_EXPORT std::optional<RunRecord> record_from_json(const Json& value);

// Replaces the run record of `run_dir` whole. Throws std::runtime_error
// naming the file, with the system's reason as its cause.
RAVIK_APP_EXPORT void write_run_record(const std::filesystem::path& run_dir, const RunRecord& record);

// The run record of `run_dir`; nullopt when there is none, it cannot be
// read, or it is not a record (record_from_json). Never throws.
RAVIK_APP_EXPORT std::optional<RunRecord> read_run_record(const std::filesystem::path& run_dir);

}  // namespace ravik::app

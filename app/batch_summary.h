// What a batch run came to: the state of every item of the run directory
// (the latest line of its results, or pending), the reason it stopped
// early, and its status, decided here once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_jobs.h"
#include "app/batch_results.h"
#include "app/outcome.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

// The status of an item that no line records yet.
inline constexpr std::string_view kPending = "pending";

// The item statuses a summary counts, in the order it lists them.
inline constexpr std::string_view kSummaryStatuses[] = {kCompleted, kIncomplete, kBlocked, kFailed, kPending};

// An item status of kSummaryStatuses in the words the user reads ("已完成",
// "部分完成", "受阻", "失败", "未运行"); any other as it is.
constexpr std::string_view item_status_label(std::string_view status) {
  if (status == kCompleted) return "已完成";
  if (status == kIncomplete) return "部分完成";
  if (status == kBlocked) return "受阻";
  if (status == kFailed) return "失败";
  if (status == kPending) return "未运行";
  return status;
}

struct BatchOutcome {
  // blocked when an item stopped the batch so, failed when the browser was
  // lost, interrupted when the caller cancelled it, completed when every
  // item is, else partial.
  OutcomeStatus status = OutcomeStatus::completed;
  // {"run_dir", "results" (the results file), "total", "counts" (by item
  // status, every one of kSummaryStatuses), "stopped" (null or why it
  // stopped early), "stopped_at" (the item number or null), "items": [{"index",
  // "keyword" or "asin", "status", "folder", and "reason" when it did not
  // complete and its line tells why}]}.
  Json summary;
  std::filesystem::path run_dir;
  std::optional<std::size_t> stopped_at;  // the item the batch stopped at
  // Why a new browser could not be opened, when that stopped the batch; empty
  // when the browser died a second time or nothing of the kind happened.
  std::string browser_failure;
};

// Sums up the run in `run_dir` of `jobs`, whose items' latest statuses are
// `statuses` and their reasons `reasons` (latest_reasons; by item number).
// `stop` is what run_batch_items answered, or {} when nothing ran.
RAVIK_APP_EXPORT BatchOutcome summarize_batch(const std::filesystem::path& run_dir, const std::vector<BatchJob>& jobs,
                                              const std::map<std::size_t, std::string>& statuses, const Json& stop,
                                              const std::map<std::size_t, std::string>& reasons);

}  // namespace ravik::app

/*
 * Builds the outcome of a batch run from its jobs, the latest status and reason for each item
 * number, and the stop record the runner returned. Items are numbered from 1 in job order, and an
 * item with no recorded status counts as pending. The batch status comes from the stop reason
 * first. Only when there is no known reason does it compare the completed count against the total.
 */
#include "app/batch_summary.h"

#include "app/internal/batch_run.h"
#include "app/run_layout.h"

namespace ravik::app {
namespace {

// Returns the string under `key`, or empty when `stop` lacks the key or holds a non-string there,
// so an empty or malformed stop reads as not stopped.
std::string text_entry(const Json& stop, const char* key) {
  const auto found = stop.find(key);
  return found != stop.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A known stop reason wins even when every item completed. Otherwise 3 completed of 3 gives
// completed, 2 of 3 gives partial, and zero jobs (0 == 0) gives completed.
OutcomeStatus status_of_batch(std::string_view stopped, std::size_t completed, std::size_t total) {
  if (stopped == kStoppedBlocked) return OutcomeStatus::blocked;
  if (stopped == kStoppedBrowserLost) return OutcomeStatus::failed;
  if (stopped == kStoppedInterrupted) return OutcomeStatus::interrupted;
  return completed == total ? OutcomeStatus::completed : OutcomeStatus::partial;
}

}  // namespace

BatchOutcome summarize_batch(const std::filesystem::path& run_dir, const std::vector<BatchJob>& jobs,
                             const std::map<std::size_t, std::string>& statuses, const Json& stop,
                             const std::map<std::size_t, std::string>& reasons) {
  Json counts = Json::object();
  // Every counted status starts at zero, so `counts` lists all of them even when no item has one.
  for (std::string_view status : kSummaryStatuses) counts[std::string(status)] = 0;
  Json items = Json::array();
  for (std::size_t index = 1; index <= jobs.size(); ++index) {
    const auto recorded = statuses.find(index);
    const std::string status = recorded == statuses.end() ? std::string(kPending) : recorded->second;
    // A status outside kSummaryStatuses still appears on its item but is not counted.
    if (counts.contains(status)) counts[status] = counts[status].get<int>() + 1;
    // `jobs` is zero-based while item numbers start at 1.
    Json item = job_record(jobs[index - 1]);
    Json entry{{"index", index}};
    for (const char* key : {"keyword", "asin"}) {
      if (item.contains(key)) entry[key] = item[key];
    }
    entry["status"] = status;
    entry["folder"] = item_folder(run_dir, index, jobs[index - 1]).string();
    if (const auto reason = reasons.find(index); reason != reasons.end()) entry["reason"] = reason->second;
    items.push_back(std::move(entry));
  }

  const std::string stopped = text_entry(stop, "stopped");
  // Kept as raw JSON so a missing or non-integer value passes into the summary unchanged;
  // outcome.stopped_at is set only for an integer.
  const Json stopped_at = stop.value("stopped_at", Json(nullptr));
  BatchOutcome outcome;
  outcome.run_dir = run_dir;
  // kCompleted is one of the seeded keys, so this reads the tally rather than inserting a new
  // entry.
  outcome.status = status_of_batch(stopped, counts[std::string(kCompleted)].get<std::size_t>(), jobs.size());
  if (stopped_at.is_number_integer()) outcome.stopped_at = stopped_at.get<std::size_t>();
  outcome.browser_failure = text_entry(stop, "browser_failure");
  outcome.summary = Json{{"run_dir", run_dir.string()},
                         {"results", (run_dir / run_layout::kResultsFile).string()},
                         {"total", jobs.size()},
                         {"counts", counts},
                         {"stopped", stopped.empty() ? Json(nullptr) : Json(stopped)},
                         {"stopped_at", stopped_at},
                         {"items", std::move(items)}};
  return outcome;
}

}  // namespace ravik::app

// Running the items of a batch one after another in one browser session:
// each item's flow on the session's page, its line appended to the results
// before the next starts, a pause between items, and the rules for when the
// batch stops (a block, a browser that died twice, an interrupt).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/batch_jobs.h"
#include "app/batch_results.h"
#include "app/cancellation.h"
#include "app/observer.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/scraping/browser_session.h"

namespace ravik::app {

struct BatchPlan {
  std::vector<BatchJob> jobs;       // every item of the run, item number i + 1 at i
  std::vector<std::size_t> to_run;  // item numbers (1-based) to run now, in order
  std::filesystem::path run_dir;
  std::chrono::milliseconds pause{0};          // between items, before jitter
  std::size_t restart_every = 0;               // items per browser before a planned restart; 0: never
  std::optional<Json> account = std::nullopt;  // for the one automatic login
};

// Why the batch ended before its last item; "stopped" in the summary.
inline constexpr std::string_view kStoppedBlocked = "blocked";
inline constexpr std::string_view kStoppedBrowserLost = "browser_lost";
inline constexpr std::string_view kStoppedInterrupted = "interrupted";

// The folder of item number `index`: the run's items folder
// (run_layout::kItemsFolder) / NNN_<slug of its keyword or ASIN>.
std::filesystem::path item_folder(const std::filesystem::path& run_dir, std::size_t index, const BatchJob& job);

// The pause before the next item: `pause` scaled by a random factor from
// 0.5 to 1.5.
std::chrono::milliseconds jittered(std::chrono::milliseconds pause);

// Runs plan.to_run on `session`, which is open, and appends each finished
// item's line to `log`, telling `observer` of each item as it starts and
// as its line is written, and keeping each item's run record (run_record.h)
// in its folder from its start to its end; a completed item's failure archive of an earlier
// run (in its folder) is removed. The account goes with the items until one of them
// answered a result, so the flows of one browser log in at most once; after
// the browser was started anew it goes with them again. A failed item is
// recorded and the batch goes on; when the browser no longer answers after
// it, the session is opened anew once, and the batch stops the second
// time. Every plan.restart_every items the session is closed in order and
// opened anew before the pause (the driver and the browser keep what a
// session did until it closes); that is neither a failure nor a death, but
// a new browser that cannot be opened stops the batch as one. It also
// stops at the first blocked item and when `token` is cancelled (the item
// in progress is not recorded).
// Answers {"stopped": null or a kStopped... text, "stopped_at": the item
// number or null, "browser_failure": the reason a new browser could not be
// opened, or null}. A results line that cannot be written fails the run.
asio::awaitable<Json> run_batch_items(seller_sprite_legacy::scraping::BrowserSession& session, const BatchPlan& plan,
                                      ResultsLog& log, OperationObserver& observer, const CancellationToken& token);

}  // namespace ravik::app

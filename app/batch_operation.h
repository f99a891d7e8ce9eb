// A batch: many keywords or ASINs collected one after another in one
// browser, each item's line appended to the run directory's results file
// as it finishes, so that a stopped run can be taken up again (resumed)
// with nothing but its run directory. Setting a batch up (start_batch,
// resume_batch) is apart from running it, so that a front end can ask for
// an account only when there is something to run.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/batch_jobs.h"
#include "app/batch_summary.h"
#include "app/cancellation.h"
#include "app/observer.h"
#include "app/run_dir_lock.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"

namespace ravik::app {

// Where the items of a new batch come from.
enum class BatchInputKind {
  keywords_file,  // a keyword per line (jobs_from_list)
  asins_file,     // an ASIN per line
  jobs_file,      // JSON Lines job records (jobs_from_json_lines)
};

struct NewBatch {
  BatchInputKind input = BatchInputKind::keywords_file;
  std::filesystem::path input_file{};
  // What the items do not say themselves: site, period, phrase count, trends.
  seller_sprite_legacy::domain::SellerSpriteCollectOptions defaults{};
  // The run directory: this one (made if missing, refused when it holds
  // files), else a fresh one named "<time>_batch" under `runs_root`.
  std::optional<std::filesystem::path> run_dir{};
  std::filesystem::path runs_root{};
};

// The run directory of a new batch holds a batch already; what() names
// the directory.
class RAVIK_APP_EXPORT BatchExists : public BatchInputError {
 public:
  explicit BatchExists(const std::filesystem::path& run_dir);
};

// A batch set up to run: its directory, held until this goes, and its items.
struct PreparedBatch {
  std::filesystem::path run_dir{};
  std::unique_ptr<RunDirLock> lock{};
  std::vector<BatchJob> jobs{};
  std::vector<std::size_t> to_run{};  // item numbers (from 1) not completed yet, in order
};

// A new batch: the items read and checked, then the run directory made and
// held, and the items kept in it as job records. An item given more than
// once is kept once, and `observer` is told so. Throws BatchInputError for
// input that cannot be used and BatchExists, before anything is written;
// RunDirInUse when the directory holds other files, RunDirBusy when another
// command holds it; std::runtime_error when it cannot be made.
RAVIK_APP_EXPORT PreparedBatch start_batch(const NewBatch& batch, OperationObserver& observer);

// The batch in `run_dir` taken up again, as its kept job records give it,
// with the items its results do not record as completed to run. The lines
// of the results passed over are told to `observer` as notices. Throws
// std::runtime_error when `run_dir` holds no batch or its results do not
// belong to the jobs as they are now; RunDirBusy when another command holds
// it.
RAVIK_APP_EXPORT PreparedBatch resume_batch(const std::filesystem::path& run_dir, OperationObserver& observer);

// The longest pause between items that a batch accepts: a day.
inline constexpr double kLongestBatchPauseSeconds = 24 * 60 * 60;

struct BatchSettings {
  bool headless = false;
  std::optional<int> timeout_ms{};
  std::chrono::milliseconds pause{0};  // between items, before jitter (see jittered)
  std::size_t restart_every = 0;       // items per browser; 0: never restart
  std::optional<Json> account{};       // for the flows' automatic login
  // The console of the login hand-over (see CollectionRequest::console).
  std::shared_ptr<seller_sprite_legacy::scraping::Console> console{};
};

// Runs batch.to_run in one browser on the calling coroutine's loop (see
// run_batch_items for the stop rules), telling `observer` of the steps and
// items; a cancel of `token` makes the browser calls fail, the item under
// way is not recorded and the outcome is interrupted. Without items to run,
// no browser starts. The batch's run record (run_record.h) says "running"
// from the start and how it ended with its items by status at the end.
// Everything passed must outlive the call. Throws when the results file or
// the run record cannot be written, or the browser not started.
RAVIK_APP_EXPORT asio::awaitable<BatchOutcome> run_batch(const PreparedBatch& batch, const BatchSettings& settings,
                                                         OperationObserver& observer, const CancellationToken& token);

// The outcome of `batch` as its results record it, without running anything.
RAVIK_APP_EXPORT BatchOutcome batch_as_it_stands(const PreparedBatch& batch);

}  // namespace ravik::app

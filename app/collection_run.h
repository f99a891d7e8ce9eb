// A collection run: one collector operation (login, login-status, collect,
// frequency, keyword-mining, keyword-reverse, archive) in its run
// directory. The directory is chosen and held for the run, the operation
// runs on the caller's loop with its steps told to the observer, the
// result is kept in the result file, and a failed flow leaves its failure
// archive (and a traced run its trace) there. The outcome's status is
// decided once, here.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "app/cancellation.h"
#include "app/observer.h"
#include "app/outcome.h"
#include "app/run_dir.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"
#include "ravik/seller_sprite_legacy/domain/models.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"

namespace ravik::app {

enum class CollectorOperation { login, login_status, collect, frequency, keyword_mining, keyword_reverse, archive };

// False for login alone, which writes nowhere but the browser profile.
constexpr bool takes_run_dir(CollectorOperation operation) { return operation != CollectorOperation::login; }

struct CollectionRequest {
  CollectorOperation operation = CollectorOperation::collect;
  seller_sprite_legacy::domain::SellerSpriteCollectOptions options{};
  // For the automatic login of collect and keyword-reverse; absent: none.
  std::optional<Json> account{};
  bool headless = false;
  std::optional<int> timeout_ms{};  // the collector's default when absent
  // The run directory: this one (made if missing, refused when it holds
  // files), else a fresh one under `runs_root` named after the time and the
  // keyword, ASIN or page host (prepare_run_dir).
  std::optional<std::filesystem::path> run_dir{};
  std::filesystem::path runs_root{};
  bool trace = false;  // record a Playwright trace in the run directory
  // The console of the login hand-over; absent: nobody can answer, and a
  // prompt fails at once (never the process's terminal).
  std::shared_ptr<seller_sprite_legacy::scraping::Console> console{};
};

struct CollectionOutcome {
  // From the result (collection_status); failed when the operation failed,
  // interrupted when the token was cancelled while it ran.
  OutcomeStatus status = OutcomeStatus::failed;
  std::optional<Json> result{};  // the operation's result, unless it failed or was interrupted
  // Why it failed; with a result, why the result file could not be saved.
  std::exception_ptr failure{};
  RunLocation run{};                                      // run_dir empty for login
  std::optional<std::filesystem::path> result_file{};     // where the result was kept
  std::optional<std::filesystem::path> failure_folder{};  // the failure archive this run wrote
  std::optional<std::filesystem::path> trace{};           // where the trace goes, when one was asked for
};

// Runs `request` on the calling coroutine's loop, telling `observer` of the
// collector's steps; a cancel of `token` makes the browser calls fail so
// that the collector closes its browser in order, and the outcome is
// interrupted (no result file is written then). The run directory's run
// record (run_record.h) says "running" from the start and how the run ended
// at its end; one that cannot be written then is the outcome's failure. A
// run that leaves nothing else in the run directory removes its record and
// what it made for it. `request` and `observer` must outlive the call.
// Throws std::runtime_error before the operation starts when the run
// directory cannot be made or its run record written, RunDirInUse when it
// holds files already, RunDirBusy when another command holds it.
RAVIK_APP_EXPORT asio::awaitable<CollectionOutcome> run_collection(const CollectionRequest& request,
                                                                   OperationObserver& observer,
                                                                   const CancellationToken& token);

}  // namespace ravik::app

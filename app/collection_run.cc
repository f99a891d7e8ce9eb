#include "app/collection_run.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <asio/this_coro.hpp>

#include "app/browser_cancellation.h"
#include "app/collection_status.h"
#include "app/internal/absent_console.h"
#include "app/internal/failure_archive_watch.h"
#include "app/result_file.h"
#include "app/run_dir_lock.h"
#include "app/run_layout.h"
#include "app/run_record.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::app {
namespace {

using seller_sprite_legacy::scraping::CollectArgs;
using seller_sprite_legacy::scraping::ProgressStep;
using seller_sprite_legacy::scraping::RunArgs;
using seller_sprite_legacy::scraping::ScraperSettings;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

// Awaits the collector's operation of `request` in `run`.
asio::awaitable<Json> run_operation(const SellerSpriteScraper& scraper, const CollectionRequest& request,
                                    const RunLocation& run) {
  const RunArgs run_args{.options = request.options, .run_id = run.run_id, .run_dir = run.run_dir};
  const CollectArgs collect_args{
      .options = request.options, .run_id = run.run_id, .run_dir = run.run_dir, .account = request.account};
  switch (request.operation) {
    case CollectorOperation::login: co_return co_await scraper.login_async();
    case CollectorOperation::login_status: co_return co_await scraper.login_status_async(run_args);
    case CollectorOperation::collect: co_return co_await scraper.collect_async(collect_args);
    case CollectorOperation::frequency: co_return co_await scraper.collect_frequency_async(run_args);
    case CollectorOperation::keyword_mining: co_return co_await scraper.collect_keyword_mining_async(run_args);
    case CollectorOperation::keyword_reverse: co_return co_await scraper.collect_keyword_reverse_async(collect_args);
    case CollectorOperation::archive: co_return co_await scraper.archive_url_async(run_args);
  }
  throw std::logic_error("unknown collector operation");
}

// True when `run_dir` holds nothing but its run record and lock file.
bool holds_only_its_record(const fs::path& run_dir) {
  std::error_code error;
  for (fs::directory_iterator entry(run_dir, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path name = entry->path().filename();
    if (name != run_layout::kRunRecordFile && name != run_layout::kLockFile) return false;
  }
  return !error;
}

// The command that runs `operation`, as its run record names it.
std::string command_name(CollectorOperation operation) {
  switch (operation) {
    case CollectorOperation::login: return "login";
    case CollectorOperation::login_status: return "login-status";
    case CollectorOperation::collect: return "collect";
    case CollectorOperation::frequency: return "frequency";
    case CollectorOperation::keyword_mining: return "keyword-mining";
    case CollectorOperation::keyword_reverse: return "keyword-reverse";
    case CollectorOperation::archive: return "archive";
  }
  throw std::logic_error("unknown collector operation");
}

// `outcome` once its run record, when it has one, says how it ended. A
// record that cannot be kept fails the run unless something else did first;
// an interrupted run stays interrupted.
CollectionOutcome with_record_kept(CollectionOutcome outcome, const std::optional<RunRecord>& record) {
  if (!record) return outcome;
  if (holds_only_its_record(outcome.run.run_dir)) {
    // Nothing was written: the record goes too, so that the run directory's
    // lock takes back the folders the run made for it.
    std::error_code not_removed;
    fs::remove(outcome.run.run_dir / run_layout::kRunRecordFile, not_removed);
    return outcome;
  }
  try {
    write_run_record(outcome.run.run_dir, finish_record(*record, outcome.status));
  } catch (...) {
    if (!outcome.failure && outcome.status != OutcomeStatus::interrupted) outcome.failure = std::current_exception();
  }
  return outcome;
}

// What a fresh run directory of `request` is named after.
std::string run_subject(const CollectionRequest& request) {
  switch (request.operation) {
    case CollectorOperation::keyword_reverse: return request.options.asin;
    case CollectorOperation::archive: return address_host(request.options.url);
    case CollectorOperation::login_status: return "login-status";
    default: return request.options.keyword;
  }
}

}  // namespace

asio::awaitable<CollectionOutcome> run_collection(const CollectionRequest& request, OperationObserver& observer,
                                                  const CancellationToken& token) {
  CollectionOutcome outcome;
  // No other command writes there meanwhile, and a run that wrote nothing
  // leaves no folder behind.
  std::optional<RunDirLock> lock;
  std::optional<RunRecord> record;
  if (takes_run_dir(request.operation)) {
    outcome.run = prepare_run_dir(request.run_dir, request.runs_root, run_subject(request));
    lock.emplace(outcome.run.run_dir, outcome.run.made_folders);
    record = start_record(command_name(request.operation), request.options);
    write_run_record(outcome.run.run_dir, *record);  // a killed run still has one
  }
  const FailureArchiveWatch failure_archive(outcome.run.run_dir);
  if (request.trace && !outcome.run.run_dir.empty()) outcome.trace = outcome.run.run_dir / run_layout::kTraceFile;
  if (token.cancelled()) {
    outcome.status = OutcomeStatus::interrupted;
    co_return with_record_kept(std::move(outcome), record);
  }

  const auto executor = co_await asio::this_coro::executor;
  const BrowserCancellation cancellation(executor, token);
  ScraperSettings settings{.headless = request.headless,
                           .timeout_ms = request.timeout_ms,
                           .console = console_or_absent(request.console),
                           .failure_archive = !outcome.run.run_dir.empty(),
                           .trace_path = outcome.trace,
                           .progress = [&observer](const ProgressStep& step) { observer.step(step); }};
  try {
    // The collector lives until its operation has ended.
    const SellerSpriteScraper scraper(std::move(settings));
    Json result = co_await run_operation(scraper, request, outcome.run);
    outcome.result = std::move(result);
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  // Whatever the operation made of the cancel (mostly a failure of the call
  // it was waiting for), the caller asked it to stop.
  if (token.cancelled()) {
    outcome.status = OutcomeStatus::interrupted;
    outcome.result.reset();
    outcome.failure = nullptr;
    co_return with_record_kept(std::move(outcome), record);
  }
  if (outcome.failure) {
    outcome.status = OutcomeStatus::failed;
    outcome.failure_folder = failure_archive.written_folder();
    co_return with_record_kept(std::move(outcome), record);
  }
  outcome.status = collection_status(*outcome.result);
  if (!outcome.run.run_dir.empty()) {
    try {
      outcome.result_file = save_result_file(outcome.run.run_dir, *outcome.result);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
  }
  co_return with_record_kept(std::move(outcome), record);
}

}  // namespace ravik::app
